function build_bandtile(varargin)
%BUILD_BANDTILE  Compile the bandtile and bandtimes MEX functions with this host's mex command.
%   BUILD_BANDTILE compiles bandtile and bandtimes (B * X without storing
%   B) in MATLAB or GNU Octave and puts each compiled function beside its
%   help file (bandtile.m, bandtimes.m), in the folder of this script. It
%   needs a C++17 compiler set up for mex and the Eigen 3 headers, found in
%   the folder named by the environment variable EIGEN3_INCLUDE_DIR when it
%   is set (an error if that folder holds no Eigen), else in the usual
%   places (/usr/include/eigen3, /usr/local/include/eigen3,
%   /opt/homebrew/include/eigen3, /opt/local/include/eigen3).
%
%   BUILD_BANDTILE(EIGENINCLUDE) uses the Eigen headers in the folder
%   EIGENINCLUDE (the folder that holds the folder Eigen).
%
%   BUILD_BANDTILE(EIGENINCLUDE, OUTPUTFOLDER) puts the compiled functions in
%   OUTPUTFOLDER instead, which must exist, and copies the help files
%   bandtile.m and bandtimes.m beside them; pass '' as EIGENINCLUDE to
%   search for Eigen.
%   EIGENINCLUDE and OUTPUTFOLDER are text.
%
%   BUILD_BANDTILE(..., 'Complex', FORM) chooses how the compiled functions
%   see complex arrays: 'separate' (the default; real and imaginary parts
%   apart, -R2017b in MATLAB) or 'interleaved' (-R2018a in MATLAB,
%   -R2018a in Octave too).
%
%   Errors: bandtile:build:badOption (an argument that is not text, a
%   misplaced 'Complex' or an unknown form), bandtile:build:noEigen,
%   bandtile:build:noOutputFolder, bandtile:build:noCompiler (MATLAB, no C++
%   compiler set up for mex).
%
%   See also BANDTILE, BANDTIMES, MEX.

here = fileparts(mfilename('fullpath'));
root = fileparts(here);
[eigenInclude, outputFolder, complexForm] = parseArguments(varargin);
if isempty(eigenInclude)
    eigenInclude = findEigen();
elseif ~hasEigen(eigenInclude)
    error('bandtile:build:noEigen', 'No Eigen headers in %s (expected %s).', ...
          eigenInclude, fullfile(eigenInclude, 'Eigen', 'Sparse'));
end
if isempty(outputFolder)
    outputFolder = here;
elseif ~exist(outputFolder, 'dir')
    error('bandtile:build:noOutputFolder', 'The output folder %s does not exist.', outputFolder);
end

% the lists that every build of the module reads, and the MEX build's
% include path: the core's include/, the working types in include/matlab,
% the call layer's src/call/include and the MEX front end's src/
warnings = listed(fullfile(root, 'src', 'warnings.txt'));
folders = {fullfile(root, 'include'), fullfile(root, 'include', 'matlab'), ...
           fullfile(root, 'src', 'call', 'include'), fullfile(root, 'src'), eigenInclude};
interleaved = strcmp(complexForm, 'interleaved');
% bandtile, then bandtimes (B * X without B), each from its own list
builds = {'bandtile', fullfile('src', 'sources.txt'); 'bandtimes', fullfile('src', 'bandtimes-sources.txt')};
for b = 1:size(builds, 1)
    [name, list] = builds{b, :};
    sources = fullfile(root, sourcesListed(root, list));
    buildOne(name, sources, warnings, folders, interleaved, outputFolder);
    if ~strcmp(outputFolder, here)
        copyHelp(fullfile(here, [name, '.m']), outputFolder);
    end
end
fprintf('bandtile and bandtimes built in %s\n', outputFolder);
end

function buildOne(name, sources, warnings, folders, interleaved, outputFolder)
% the MEX function NAME from its sources, in OUTPUTFOLDER
if exist('OCTAVE_VERSION', 'builtin')
    % Octave's mex quotes each argument, but its link step does not quote the
    % output: link in the output folder, naming the output without a folder
    folders = cellfun(@make_absolute_filename, folders, 'UniformOutput', false);
    args = [strcat('-I', folders), warnings, {'-pthread', '-o', [name, '.mex']}];
    if interleaved
        args = [args, {'-R2018a'}];  % defines MX_HAS_INTERLEAVED_COMPLEX and marks the file as interleaved
    end
    args = [args, sources];
    % C++17 through CXXFLAGS, which only the C++ compiles read: on mex's
    % command line it would reach the C file that marks an interleaved build
    % too, and the C compiler warns of it
    savedFlags = getenv('CXXFLAGS');
    cxxflags = savedFlags;
    if isempty(cxxflags)
        cxxflags = strtrim(mkoctfile('-p', 'CXXFLAGS'));
    end
    fprintf('CXXFLAGS=''%s -std=c++17'' mex %s\n', cxxflags, strjoin(args, ' '));
    previous = cd(outputFolder);
    restore = onCleanup(@() leaveFolder(previous, sources, savedFlags));
    setenv('CXXFLAGS', [cxxflags, ' -std=c++17']);
    mex(args{:});
    clear restore;  % back where the build started: OUTPUTFOLDER may be relative to it
else
    % MATLAB's mex builds one command line from its arguments: a folder
    % with a space must come quoted
    includes = strcat('-I"', folders, '"');
    % 64-bit indices with either complex form
    api = '-R2017b';
    if interleaved
        api = '-R2018a';
    end
    args = [{api}, compilerFlags(warnings), {'-outdir', outputFolder, '-output', name}, ...
            includes, sources];
    fprintf('mex %s\n', strjoin(args, ' '));
    mex(args{:});
end
end

function copyHelp(helpFile, outputFolder)
% help bandtile and test bandtile read the help file beside the compiled
% function; a copy already there with the same text is left as it is, so
% an output folder that is this one under another name is no copy onto itself
[~, name, ext] = fileparts(helpFile);
target = fullfile(outputFolder, [name, ext]);
if exist(target, 'file') == 2 && strcmp(fileread(target), fileread(helpFile))
    return;
end
copyfile(helpFile, target);
end

function leaveFolder(previous, sources, savedFlags)
% back to where the build started, without the objects mex left beside its
% output, with the caller's CXXFLAGS
if isempty(savedFlags)
    unsetenv('CXXFLAGS');
else
    setenv('CXXFLAGS', savedFlags);
end
[~, names] = cellfun(@fileparts, sources, 'UniformOutput', false);
objects = strcat(names, '.o');
objects = objects(cellfun(@(f) exist(f, 'file') == 2, objects));
if ~isempty(objects)
    delete(objects{:});
end
cd(previous);
end

function [eigenInclude, outputFolder, complexForm] = parseArguments(args)
eigenInclude = '';
outputFolder = '';
complexForm = 'separate';
named = find(cellfun(@(a) ischar(a) && strcmpi(a, 'Complex'), args), 1);
if isempty(named)
    named = numel(args) + 1;
elseif named ~= numel(args) - 1
    error('bandtile:build:badOption', '''Complex'' must be the last option, followed by its value.');
else
    complexForm = args{named + 1};
    if ~ischar(complexForm) || ~any(strcmpi(complexForm, {'separate', 'interleaved'}))
        error('bandtile:build:badOption', 'The complex form must be ''separate'' or ''interleaved''.');
    end
    complexForm = lower(complexForm);
end
positional = args(1:named - 1);
if numel(positional) > 2
    error('bandtile:build:badOption', 'At most EIGENINCLUDE and OUTPUTFOLDER come before ''Complex''.');
end
for i = 1:numel(positional)
    if isstring(positional{i}) && isscalar(positional{i})
        positional{i} = char(positional{i});
    elseif ~(ischar(positional{i}) && (isrow(positional{i}) || isempty(positional{i})))
        error('bandtile:build:badOption', 'EIGENINCLUDE and OUTPUTFOLDER must be text.');
    end
end
if numel(positional) >= 1
    eigenInclude = positional{1};
end
if numel(positional) >= 2
    outputFolder = positional{2};
end
end

function flags = compilerFlags(warnings)
% MSVC reads its options from COMPFLAGS and knows none of GCC's warnings
compiler = mex.getCompilerConfigurations('C++', 'Selected');
if isempty(compiler)
    error('bandtile:build:noCompiler', 'No C++ compiler is set up for mex; run mex -setup C++ first.');
end
if strncmpi(compiler(1).ShortName, 'MSVC', 4)
    flags = {'COMPFLAGS=$COMPFLAGS /std:c++17'};
else
    flags = {['CXXFLAGS=$CXXFLAGS -std=c++17 -pthread ', strjoin(warnings, ' ')], 'LDFLAGS=$LDFLAGS -pthread'};
end
end

function lines = listed(file)
% the lines of a list file, without its comments and blank lines
lines = strtrim(strsplit(fileread(file), {sprintf('\n'), sprintf('\r')}));
lines = lines(~cellfun(@isempty, lines) & ~strncmp(lines, '#', 1));
end

function files = sourcesListed(root, list)
% a list of sources, each line naming a .txt list standing for its files
files = {};
for line = listed(fullfile(root, list))
    if numel(line{1}) > 4 && strcmp(line{1}(end-3:end), '.txt')
        files = [files, sourcesListed(root, line{1})]; %#ok<AGROW>
    else
        files{end+1} = line{1}; %#ok<AGROW>
    end
end
end

function folder = findEigen()
% a folder named by EIGEN3_INCLUDE_DIR is the one asked for: no other is
% tried in its place
named = getenv('EIGEN3_INCLUDE_DIR');
if ~isempty(named)
    if ~hasEigen(named)
        error('bandtile:build:noEigen', 'No Eigen headers in %s, named by EIGEN3_INCLUDE_DIR (expected %s).', ...
              named, fullfile(named, 'Eigen', 'Sparse'));
    end
    folder = named;
    return;
end
candidates = {'/usr/include/eigen3', '/usr/local/include/eigen3', ...
              '/opt/homebrew/include/eigen3', '/opt/local/include/eigen3', 'C:\eigen3', ...
              'C:\Program Files\Eigen3\include\eigen3'};
for i = 1:numel(candidates)
    if hasEigen(candidates{i})
        folder = candidates{i};
        return;
    end
end
error('bandtile:build:noEigen', ...
      'Eigen 3 headers not found; call build_bandtile(EIGENINCLUDE) with the folder that holds Eigen/Sparse.');
end

function found = hasEigen(folder)
found = ischar(folder) && ~isempty(folder) && exist(fullfile(folder, 'Eigen', 'Sparse'), 'file') ~= 0;
end
