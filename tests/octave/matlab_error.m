function [identifier, message, usage_first] = matlab_error(name)
  % The error named NAME in fixtures/matlab_errors.tsv, as Octave raises it
  % (its message after the function's name: bandtimes for the lines named
  % bandtimes_, else bandtile): the one file of the exact texts, which the
  % native test of the error table holds the table to, so that no Octave
  % test retypes them.
  here = fileparts(mfilename('fullpath'));
  text = fileread(fullfile(here, '..', 'fixtures', 'matlab_errors.tsv'));
  for line = strsplit(text, "\n")
    l = line{1};
    if isempty(l) || l(1) == '#'
      continue;
    end
    f = strsplit(l, "\t", "CollapseDelimiters", false);
    assert(numel(f) == 4, 'not four fields: %s', l);
    if strcmp(f{1}, name)
      identifier = f{2};
      func = 'bandtile';
      if strncmp(name, 'bandtimes_', 10)
        func = 'bandtimes';
      end
      message = [func, ': ', strrep(f{4}, '\n', "\n")];
      usage_first = strcmp(f{3}, '1');
      return;
    end
  end
  error('matlab_error:unknown', 'no error named %s in matlab_errors.tsv', name);
end
