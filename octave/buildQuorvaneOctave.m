function mexFile = buildQuorvaneOctave(outDir)
%BUILDQUORVANEOCTAVE  Build quorvane.mex for GNU Octave with mkoctfile --mex.
%
%   MEXFILE = BUILDQUORVANEOCTAVE(OUTDIR) compiles the solver and its MEX
%   gateway (the source list of cmake/Sources.cmake) into OUTDIR/quorvane.mex
%   and copies the help file quorvane.m beside it. OUTDIR defaults to the
%   folder matlab/ of the source tree, where the front end quorvaneMpc lives.
%
%   The build links the BLAS and LAPACK that Octave itself links (mkoctfile
%   -p BLAS_LIBS / LAPACK_LIBS, -lblas -llapack on Debian). Octave has that
%   library loaded already, and its symbols are the ones every dgemm_ of the
%   MEX binds to, whatever the MEX was linked with. Their integers are as
%   wide as Octave's Fortran integer (OCTAVE_SIZEOF_F77_INT_TYPE in
%   octave-config.h): 4 bytes on Debian, so the MEX is compiled with
%   QV_BLAS_INT32 there. Like the Linux
%   plug-in, it solves with flush-to-zero on (QV_FLUSH_TO_ZERO) and gives the
%   caller's floating-point mode back on return.
%
%   The CMake build calls this function for its target quorvane_octave.
%
%   See also QUORVANE, QUORVANEMPC.

here = fileparts(mfilename('fullpath'));
root = fileparts(here);
if nargin < 1 || isempty(outDir)
  outDir = fullfile(root, 'matlab');
end
if ~exist(outDir, 'dir')
  mkdir(outDir);
end

sources = quorvaneSources(root);
blasLibs = strtrim(mkoctfile('-p', 'BLAS_LIBS'));
lapackLibs = strtrim(mkoctfile('-p', 'LAPACK_LIBS'));
libs = [strsplit(lapackLibs, ' '), strsplit(blasLibs, ' ')];
libs = libs(~cellfun('isempty', libs));

% The BLAS integer width follows the host's Fortran integer (4 bytes on
% Debian's Octave); an Octave built with 8-byte integers gets the 64-bit setting.
defines = {'-DQV_OCTAVE', '-DQV_FLUSH_TO_ZERO'};
if hostIntegerBytes() == 4
  defines{end + 1} = '-DQV_BLAS_INT32';
end

mexFile = fullfile(outDir, 'quorvane.mex');
args = [{'--mex'}, defines, {['-I' root]}, sources, libs, {'-o', mexFile}];

% mkoctfile takes the compiler flags from the environment. The solver wants
% C++17, no contraction into fused multiply-adds (the rounding of every
% product is part of its results), and only mexFunction visible.
saved = getenv('CXXFLAGS');
setenv('CXXFLAGS', '-O2 -std=c++17 -ffp-contract=off -fvisibility=hidden -fvisibility-inlines-hidden');
try
  [output, status] = mkoctfile(args{:});
catch err
  setenv('CXXFLAGS', saved);
  rethrow(err);
end
setenv('CXXFLAGS', saved);
if status ~= 0
  error('quorvane:build', 'mkoctfile failed (status %d):\n%s', status, output);
end
if ~strcmp(fullfile(outDir, 'quorvane.m'), fullfile(root, 'matlab', 'quorvane.m'))
  copyfile(fullfile(root, 'matlab', 'quorvane.m'), fullfile(outDir, 'quorvane.m'));
end
end

function sources = quorvaneSources(root)
% The .cpp files named in cmake/Sources.cmake, the one list every build uses.
text = fileread(fullfile(root, 'cmake', 'Sources.cmake'));
names = regexp(text, '\$\{QV_ROOT\}/([^\s\)]+\.cpp)', 'tokens');
if isempty(names)
  error('quorvane:build', 'no sources found in %s', fullfile(root, 'cmake', 'Sources.cmake'));
end
sources = cellfun(@(t) fullfile(root, t{1}), names, 'UniformOutput', false);
end

function n = hostIntegerBytes()
% OCTAVE_SIZEOF_F77_INT_TYPE of the host's octave-config.h; 4 when not found.
n = 4;
header = fullfile(strtrim(mkoctfile('-p', 'OCTINCLUDEDIR')), 'octave-config.h');
if exist(header, 'file')
  t = regexp(fileread(header), 'define\s+OCTAVE_SIZEOF_F77_INT_TYPE\s+(\d+)', 'tokens', 'once');
  if ~isempty(t)
    n = str2double(t{1});
  end
end
end
