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

%!function [args, err, out, calls] = run_build(eigen_env, varargin)
%!  % build_bandtile(varargin{:}) with a stand-in mex that records the
%!  % arguments of each call and compiles nothing, and EIGEN3_INCLUDE_DIR set
%!  % to eigen_env ([] keeps CTest's); an argument '<out>' is a fresh empty
%!  % output folder. Gives the arguments of mex's first call, bandtile's ({}
%!  % if it was not reached), the error ([] if none), the names of the files
%!  % left in the output folder, and the arguments of every call.
%!  stub = tempname();
%!  mkdir(stub);
%!  folder = fullfile(stub, 'out');
%!  mkdir(folder);
%!  varargin(cellfun(@(a) ischar(a) && strcmp(a, '<out>'), varargin)) = {folder};
%!  record = fullfile(stub, 'args.mat');
%!  fid = fopen(fullfile(stub, 'mex.m'), 'w');
%!  fprintf(fid, ['function mex(varargin)\ncalls = {};\nif exist(''%s'', ''file'')\n  calls = load(''%s'').calls;\nend\n', ...
%!                'calls{end+1} = varargin;\nsave(''-binary'', ''%s'', ''calls'');\nend\n'], record, record, record);
%!  fclose(fid);
%!  state = warning('off', 'Octave:shadowed-function');
%!  saved_env = getenv('EIGEN3_INCLUDE_DIR');
%!  if ischar(eigen_env)
%!    setenv('EIGEN3_INCLUDE_DIR', eigen_env);
%!  end
%!  addpath(stub);
%!  addpath(build_scripts(), '-end');
%!  err = [];
%!  args = {};
%!  calls = {};
%!  unwind_protect
%!    rehash();
%!    try
%!      evalc('build_bandtile(varargin{:});');
%!    catch e
%!      err = e;
%!    end
%!    if exist(record, 'file')
%!      calls = load(record).calls;
%!      args = calls{1};
%!    end
%!    out = {dir(folder).name};
%!    out = out(! ismember(out, {'.', '..'}));
%!  unwind_protect_cleanup
%!    setenv('EIGEN3_INCLUDE_DIR', saved_env);
%!    rmpath(stub);
%!    rmpath(build_scripts());
%!    warning(state);
%!    confirm_recursive_rmdir(false, 'local');
%!    rmdir(stub, 's');
%!    rehash();
%!  end_unwind_protect
%!endfunction

%!function args = args_of_build(varargin)
%!  % the arguments build_bandtile gives mex, for a build that goes through
%!  [args, err] = run_build([], varargin{:});
%!  if ! isempty(err)
%!    error('build_bandtile failed: %s', err.message);
%!  end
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
%!   assert(exist(fullfile(out, 'bandtimes.mex'), 'file') == 3);
%!   assert(isempty(glob(fullfile(out, '*.o'))), 'objects left beside bandtile.mex');
%!   % the new build, with the help file it copied and the tests that it carries
%!   addpath(out);
%!   rehash();
%!   assert(strcmp(which('bandtile'), fullfile(out, 'bandtile.mex')));
%!   assert(! isempty(strfind(evalc('help bandtile'), 'B = BANDTILE(A, n, k)')));
%!   [passed, total] = test(fullfile(out, 'bandtile.m'), 'quiet', stdout);
%!   assert(total > 0 && passed == total, '%d of %d tests of bandtile.m passed', passed, total);
%!   % bandtimes beside it, with its help
%!   assert(strcmp(which('bandtimes'), fullfile(out, 'bandtimes.mex')));
%!   assert(! isempty(strfind(evalc('help bandtimes'), 'Y = BANDTIMES(A, n, k, X)')));
%!   A = [1 2 3; 4 5 6](:, [1 2 1 2 1 2]) + 1i;
%!   X = reshape(1:54, 18, 3);
%!   assert(bandtimes(A, 2, 1, X), bandtile(A, 2, 1) * X, 1e-12);
%! unwind_protect_cleanup
%!   rmpath(out);
%!   rmpath(build_scripts());
%!   rehash();
%!   confirm_recursive_rmdir(false, 'local');
%!   rmdir(root, 's');
%! end_unwind_protect

%!test
%! % the interleaved form builds with no warning of the compilers' own (the
%! % C file that marks it once got -std=c++17), in a child Octave whose
%! % output, the compilers' included, is all kept; the caller's CXXFLAGS stay
%! root = tempname();
%! mkdir(root);
%! unwind_protect
%!   octave = fullfile(__octave_config_info__('bindir'), 'octave-cli');
%!   script = fullfile(root, 'build_it.m');
%!   fid = fopen(script, 'w');
%!   fprintf(fid, 'setenv(''CXXFLAGS'', ''-O1'');\naddpath(''%s'');\n', build_scripts());
%!   fprintf(fid, 'build_bandtile('''', ''%s'', ''Complex'', ''interleaved'');\n', root);
%!   fprintf(fid, 'printf(''CXXFLAGS after: %%s\\n'', getenv(''CXXFLAGS''));\n');
%!   fclose(fid);
%!   [status, output] = system(sprintf('"%s" --no-window-system --quiet --no-init-file --no-history "%s" 2>&1', ...
%!                                     octave, script));
%!   assert(status, 0, output);
%!   assert(isempty(strfind(output, 'warning')), 'the build warned:\n%s', output);
%!   assert(! isempty(strfind(output, 'CXXFLAGS after: -O1')), 'CXXFLAGS changed:\n%s', output);
%!   assert(isfile(fullfile(root, 'bandtile.mex')), 'no bandtile.mex:\n%s', output);
%! unwind_protect_cleanup
%!   confirm_recursive_rmdir(false, 'local');
%!   rmdir(root, 's');
%! end_unwind_protect

%!test
%! % every listed source and warning flag reaches mex, in the separate-complex form
%! args = args_of_build('', '<out>');
%! [~, names] = cellfun(@fileparts, args, 'UniformOutput', false);
%! for source = listed('sources.txt')
%!   [~, name] = fileparts(source{1});
%!   assert(any(strcmp(names, name)), '%s is not compiled', source{1});
%! end
%! assert(all(ismember(listed('warnings.txt'), args)), 'a warning flag is missing');
%! assert(! any(strncmp(args, '-DMX_HAS_INTERLEAVED_COMPLEX', 28)));

%!test
%! % bandtimes is built second, from its own list, with the same flags
%! [first, err, ~, calls] = run_build([], '', '<out>', 'Complex', 'interleaved');
%! assert(isempty(err));
%! assert(numel(calls), 2);
%! args = calls{2};
%! assert(any(strcmp(args, 'bandtimes.mex')) && any(strcmp(first, 'bandtile.mex')));
%! [~, names] = cellfun(@fileparts, args, 'UniformOutput', false);
%! for source = listed('bandtimes-sources.txt')
%!   [~, name] = fileparts(source{1});
%!   assert(any(strcmp(names, name)), '%s is not compiled', source{1});
%! end
%! assert(! any(strcmp(names, 'mexFunction')), 'bandtile''s entry point is compiled into bandtimes');
%! assert(all(ismember(listed('warnings.txt'), args)), 'a warning flag is missing');
%! assert(any(strcmp(args, '-R2018a')));

%!test
%! % the interleaved form tells Octave's mex.h so
%! args = args_of_build('', '<out>', 'Complex', 'interleaved');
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

%!test
%! % the help file goes beside the compiled function, a copy of matlab/bandtile.m
%! [~, err, out] = run_build([], '', '<out>');
%! assert(isempty(err));
%! assert(out, {'bandtile.m', 'bandtimes.m'});   % the stand-in mex leaves nothing of its own
%! [~, err, out] = run_build([], '', build_scripts());
%! assert(isempty(err));

%!test
%! % each misuse ends in an error with its identifier before mex is called;
%! % a folder named by EIGEN3_INCLUDE_DIR that holds no Eigen is no cue to
%! % look elsewhere
%! empty = tempname();
%! mkdir(empty);
%! text = 'EIGENINCLUDE and OUTPUTFOLDER must be text.';
%! named = sprintf('No Eigen headers in %s, named by EIGEN3_INCLUDE_DIR (expected %s).', empty, fullfile(empty, 'Eigen', 'Sparse'));
%! unwind_protect
%!   table = {
%!     [],    {3},                                       'bandtile:build:badOption', text
%!     [],    {{'a'}},                                   'bandtile:build:badOption', text
%!     [],    {'', 3},                                   'bandtile:build:badOption', text
%!     [],    {['ab'; 'cd']},                            'bandtile:build:badOption', text
%!     [],    {3, '<out>', 'Complex', 'separate'},       'bandtile:build:badOption', text
%!     [],    {'', '<out>', 'x', 'Complex', 'separate'}, 'bandtile:build:badOption', 'At most EIGENINCLUDE and OUTPUTFOLDER come before ''Complex''.'
%!     [],    {'', '<out>', 'Complex'},                  'bandtile:build:badOption', '''Complex'' must be the last option, followed by its value.'
%!     [],    {'', '<out>', 'Complex', 3},               'bandtile:build:badOption', 'The complex form must be ''separate'' or ''interleaved''.'
%!     empty, {},                                        'bandtile:build:noEigen', named
%!     empty, {'', '<out>'},                             'bandtile:build:noEigen', named
%!     [],    {empty},                                   'bandtile:build:noEigen', sprintf('No Eigen headers in %s (expected %s).', empty, fullfile(empty, 'Eigen', 'Sparse'))
%!     [],    {'', fullfile(empty, 'missing')},          'bandtile:build:noOutputFolder', sprintf('The output folder %s does not exist.', fullfile(empty, 'missing'))
%!   };
%!   failures = {};
%!   for row = 1:rows(table)
%!     [env, args, id, message] = table{row, :};
%!     [mexArgs, err, out] = run_build(env, args{:});
%!     if isempty(err)
%!       failures{end+1} = sprintf('row %d: no error', row);
%!       continue;
%!     end
%!     if ! strcmp(err.identifier, id) || ! strcmp(err.message, message)
%!       failures{end+1} = sprintf('row %d: %s: %s', row, err.identifier, err.message);
%!     end
%!     if ! isempty(mexArgs) || ! isempty(out)
%!       failures{end+1} = sprintf('row %d: mex was called or a file was left', row);
%!     end
%!   end
%!   assert(failures, {});
%! unwind_protect_cleanup
%!   rmdir(empty);
%! end_unwind_protect

%!test
%! % the Eigen folder named by EIGEN3_INCLUDE_DIR reaches mex; an explicit
%! % EIGENINCLUDE is used whatever the variable names
%! eigen = ['-I', make_absolute_filename(getenv('EIGEN3_INCLUDE_DIR'))];
%! assert(any(strcmp(args_of_build('', '<out>'), eigen)));
%! [args, err] = run_build(tempdir(), getenv('EIGEN3_INCLUDE_DIR'), '<out>');
%! assert(isempty(err));
%! assert(any(strcmp(args, eigen)));
