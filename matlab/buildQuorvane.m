function buildQuorvane(outDir)
%BUILDQUORVANE  Build the quorvane MEX file in MATLAB.
%
%   BUILDQUORVANE compiles the solver and its MEX gateway with MATLAB's mex
%   command into this folder, beside the help file quorvane.m and the front
%   end quorvaneMpc. BUILDQUORVANE(OUTDIR) writes the MEX file to OUTDIR.
%
%   What the build uses:
%     - the source list of cmake/Sources.cmake, the one list every build of
%       the plug-in shares;
%     - the large-array interface (64-bit mwSize and indices): -R2017b, or
%       -largeArrayDims on releases before R2017b;
%     - MATLAB's own BLAS and LAPACK, -lmwblas -lmwlapack, whose integers are
%       64-bit: the solver's default BLAS integer (QV_BLAS_INT32 stays unset);
%     - on Windows, QV_BLAS_NO_UNDERSCORE, as MATLAB's Windows BLAS names its
%       routines without a trailing underscore (dgemm, not dgemm_);
%     - on Linux, QV_FLUSH_TO_ZERO: the solve runs with flush-to-zero on and
%       the caller's floating-point mode comes back on return;
%     - C++17 and no fused multiply-add contraction (-ffp-contract=off), with
%       a MinGW-w64 or GCC compiler selected by mex -setup C++.
%
%   In GNU Octave use buildQuorvaneOctave (folder octave/) or the CMake build.
%
%   See also QUORVANE, QUORVANEMPC, MEX.

here = fileparts(mfilename('fullpath'));
root = fileparts(here);
if nargin < 1 || isempty(outDir)
  outDir = here;
end

sources = quorvaneSources(root);

if verLessThan('matlab', '9.3')      % 9.3 is R2017b
  api = {'-largeArrayDims'};
else
  api = {'-R2017b'};
end

flags = '-std=c++17 -ffp-contract=off';
defines = {};
if ispc
  defines{end + 1} = '-DQV_BLAS_NO_UNDERSCORE';
elseif isunix && ~ismac
  defines{end + 1} = '-DQV_FLUSH_TO_ZERO';
  flags = [flags ' -fvisibility=hidden'];
end

args = [api, {['CXXFLAGS=$CXXFLAGS ' flags]}, defines, {['-I' root]}, sources, ...
        {'-lmwblas', '-lmwlapack', '-output', 'quorvane', '-outdir', outDir}];
mex(args{:});
end

function sources = quorvaneSources(root)
% The .cpp files named in cmake/Sources.cmake.
text = fileread(fullfile(root, 'cmake', 'Sources.cmake'));
names = regexp(text, '\$\{QV_ROOT\}/([^\s\)]+\.cpp)', 'tokens');
if isempty(names)
  error('quorvane:build', 'no sources found in %s', fullfile(root, 'cmake', 'Sources.cmake'));
end
sources = cellfun(@(t) fullfile(root, t{1}), names, 'UniformOutput', false);
end
