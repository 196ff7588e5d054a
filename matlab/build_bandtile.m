function build_bandtile(eigenInclude, outputFolder)
%BUILD_BANDTILE  Compile the bandtile MEX function with this host's mex command.
%   BUILD_BANDTILE compiles bandtile in MATLAB or GNU Octave and puts the
%   compiled function beside bandtile.m, in the folder of this script. It
%   needs a C++17 compiler set up for mex and the Eigen 3 headers, found in
%   the usual places (/usr/include/eigen3, /usr/local/include/eigen3,
%   /opt/homebrew/include/eigen3, /opt/local/include/eigen3).
%
%   BUILD_BANDTILE(EIGENINCLUDE) uses the Eigen headers in the folder
%   EIGENINCLUDE (the folder that holds the folder Eigen).
%
%   BUILD_BANDTILE(EIGENINCLUDE, OUTPUTFOLDER) puts the compiled function in
%   OUTPUTFOLDER instead; pass '' as EIGENINCLUDE to search for Eigen.
%
%   See also BANDTILE, MEX.

here = fileparts(mfilename('fullpath'));
root = fileparts(here);
if nargin < 1 || isempty(eigenInclude)
    eigenInclude = findEigen();
elseif ~hasEigen(eigenInclude)
    error('bandtile:build:noEigen', 'No Eigen headers in %s (expected %s).', ...
          eigenInclude, fullfile(eigenInclude, 'Eigen', 'Sparse'));
end
if nargin < 2 || isempty(outputFolder)
    outputFolder = here;
end

sources = fullfile(root, 'src', ...
                   {'gateway/mexFunction.cpp', 'gateway/runBandtile.cpp', 'gateway/printUsage.cpp', ...
                    'gateway/usageText.cpp', 'gateway/errorTable.cpp', 'gateway/threadCount.cpp', ...
                    'convert/mxArray2ScalarReal.cpp', 'convert/mxArray2MatrixSource.cpp', ...
                    'convert/matrixPointer2SparseComplex.cpp', 'assembly/BandGeometry.cpp', ...
                    'assembly/splitBlockColumns.cpp', 'assembly/runInParallel.cpp'});
includes = strcat('-I', [fullfile(root, {'include', 'src/gateway', 'src/convert', 'src/assembly'}), {eigenInclude}]);

if exist('OCTAVE_VERSION', 'builtin')
    % Octave's mex is mkoctfile --mex
    args = [includes, {'-Wall', '-Wextra', '-o', fullfile(outputFolder, 'bandtile.mex')}, sources];
else
    % MATLAB: the separate-complex API with 64-bit indices, since the
    % module reads the imaginary parts through mxGetPi
    args = [{'-R2017b', 'CXXFLAGS=$CXXFLAGS -std=c++17', '-outdir', outputFolder, '-output', 'bandtile'}, ...
            includes, sources];
end
mex(args{:});
fprintf('bandtile built in %s\n', outputFolder);
end

function folder = findEigen()
candidates = {'/usr/include/eigen3', '/usr/local/include/eigen3', '/opt/homebrew/include/eigen3', ...
              '/opt/local/include/eigen3', 'C:\eigen3', 'C:\Program Files\Eigen3\include\eigen3'};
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
found = ischar(folder) && exist(fullfile(folder, 'Eigen', 'Sparse'), 'file') ~= 0;
end
