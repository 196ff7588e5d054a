% bandtile's usage text in Octave, against the repository's copy of its help
% block (the rest of the Octave suite lives in bandtile.m itself).

%!function text = usage_text()
%!  here = fileparts(which('run_octave_test'));
%!  block = fileread(fullfile(here, '..', 'fixtures', 'usage_block.txt'));
%!  text = ["\n", block, "\n", "Authors:\n"];
%!endfunction

%!test
%! % the usage text: a leading line feed, the help block, the authors, and a
%! % final empty line
%! printed = evalc('bandtile();');
%! head = usage_text();
%! assert(strncmp(printed, head, numel(head)));
%! authors = strsplit(printed(numel(head) + 1:end), "\n", "CollapseDelimiters", false);
%! assert(numel(authors), 4);
%! assert(! isempty(regexp(authors{1}, '^  \S(.*\S)? \([^()\s]+@[^()\s]+\)$', 'once')));
%! assert(! isempty(regexp(authors{2}, '^  \S(.*\S)? \([^()\s]+@[^()\s]+\)$', 'once')));
%! assert(authors(3:4), {'', ''});
