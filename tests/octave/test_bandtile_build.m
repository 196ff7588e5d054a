% bandtile's build script. The build needs Eigen in EIGEN3_INCLUDE_DIR
% (CTest sets it).

%!function scripts = build_scripts()
%!  here = fileparts(which('run_octave_test'));
%!  scripts = fullfile(here, '..', '..', 'matlab');
%!endfunction

%!function lines = listed(name)
%!  % a list that every build reads, as build_bandtile should pass it: a
%!  % line naming another list (the core's, the call layer's) stands for it
%!  here = fileparts(which('run_octave_test'));
%!  root = fullfile(here, '..', '..');
%!  lines = strtrim(strsplit(fileread(fullfile(root, 'src', name)), "\n"));
%!  lines = lines(! cellfun(@isempty, lines) & ! strncmp(lines, '#', 1));
%!  nested = regexp(lines, '\.txt$', 'once');
%!  files = {};
%!  for i = 1:numel(lines)
%!    if isempty(nested{i})
%!      files{end+1} = lines{i};
%!    else
%!      files = [files, listed(strrep(lines{i}, 'src/', ''))];
%!    end
%!  end
%!  lines = files;
%!endfunction

%!function args = args_of_build(varargin)
%!  % the arguments build_bandtile gives mex, caught by a stand-in mex that
%!  % records them and compiles nothing
%!  stub = tempname();
%!  mkdir(stub);
%!  record = fullfile(stub, 'args.mat');
%!  fid = fopen(fullfile(stub, 'mex.m'), 'w');
%!  fprintf(fid, 'function mex(varargin)\nargs = varargin;\nsave(''-binary'', ''%s'', ''args'');\nend\n', record);
%!  fclose(fid);
%!  state = warning('off', 'Octave:shadowed-function');
%!  addpath(stub);
%!  addpath(build_scripts(), '-end');
%!  unwind_protect
%!    rehash();
%!    evalc('build_bandtile(varargin{:});');
%!    args = load(record).args;
%!  unwind_protect_cleanup
%!    rmpath(stub);
%!    rmpath(build_scripts());
%!    warning(state);
%!    confirm_recursive_rmdir(false, 'local');
%!    rmdir(stub, 's');
%!    rehash();
%!  end_unwind_protect
%!endfunction

%!test
%! % build_bandtile compiles a working bandtile with Octave's own mex, even
%! % with a space in the Eigen folder and in the output folder
%! root = tempname();
%! out = fullfile(root, 'output folder');
%! eigen = fullfile(root, 'eigen folder');
%! mkdir(out);
%! [err, msg] = symlink(getenv('EIGEN3_INCLUDE_DIR'), eigen);
%! assert(err == 0, msg);
%! unwind_protect
%!   addpath(build_scripts(), '-end');
%!   evalc('build_bandtile(eigen, out);');
%!   assert(exist(fullfile(out, 'bandtile.mex'), 'file') == 3);
%!   assert(isempty(glob(fullfile(out, '*.o'))), 'objects left beside bandtile.mex');
%!   % the new build, with its help file and the tests that it carries
%!   copyfile(fullfile(build_scripts(), 'bandtile.m'), out);
%!   addpath(out);
%!   rehash();
%!   assert(strcmp(which('bandtile'), fullfile(out, 'bandtile.mex')));
%!   [passed, total] = test(fullfile(out, 'bandtile.m'), 'quiet', stdout);
%!   assert(total > 0 && passed == total, '%d of %d tests of bandtile.m passed', passed, total);
%! unwind_protect_cleanup
%!   rmpath(out);
%!   rmpath(build_scripts());
%!   rehash();
%!   confirm_recursive_rmdir(false, 'local');
%!   rmdir(root, 's');
%! end_unwind_protect

%!test
%! % every listed source and warning flag reaches mex, in the separate-complex form
%! args = args_of_build('', tempdir());
%! [~, names] = cellfun(@fileparts, args, 'UniformOutput', false);
%! for source = listed('sources.txt')
%!   [~, name] = fileparts(source{1});
%!   assert(any(strcmp(names, name)), '%s is not compiled', source{1});
%! end
%! assert(all(ismember(listed('warnings.txt'), args)), 'a warning flag is missing');
%! assert(! any(strncmp(args, '-DMX_HAS_INTERLEAVED_COMPLEX', 28)));

%!test
%! % the interleaved form tells Octave's mex.h so
%! args = args_of_build('', tempdir(), 'Complex', 'interleaved');
%! assert(any(strcmp(args, '-R2018a')));

%!error <No Eigen headers>
%! addpath(build_scripts(), '-end');
%! build_bandtile(tempdir());

%!error id=bandtile:build:noOutputFolder
%! addpath(build_scripts(), '-end');
%! build_bandtile('', fullfile(tempname(), 'missing'));

%!error id=bandtile:build:badOption
%! addpath(build_scripts(), '-end');
%! build_bandtile('', tempdir(), 'Complex', 'mixed');
