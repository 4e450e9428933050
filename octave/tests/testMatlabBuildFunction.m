function testMatlabBuildFunction()
% MATLAB's build function cannot run without MATLAB; its mex command line is
% checked instead, for Linux, Windows and a release before R2017b, with
% stand-ins for mex, verLessThan, ispc, isunix and ismac put first on the path.
global QV_MEX_ARGS QV_PLATFORM
warning('off', 'Octave:shadowed-function', 'local');
shim = tempname();
mkdir(shim);
stub(shim, 'mex', 'function mex(varargin)\nglobal QV_MEX_ARGS\nQV_MEX_ARGS = varargin;\nend\n');
stub(shim, 'verLessThan', ...
     'function r = verLessThan(p, v)\nglobal QV_PLATFORM\nr = QV_PLATFORM.old;\nend\n');
for f = {'ispc', 'isunix', 'ismac'}
  stub(shim, f{1}, sprintf('function r = %s()\nglobal QV_PLATFORM\nr = QV_PLATFORM.%s;\nend\n', ...
                           f{1}, f{1}));
end
root = fileparts(fileparts(fileparts(mfilename('fullpath'))));
listed = regexp(fileread(fullfile(root, 'cmake', 'Sources.cmake')), '([a-zA-Z]+/[a-zA-Z]+\.cpp)', ...
                'tokens');
listed = cellfun(@(t) fullfile(root, t{1}), listed, 'UniformOutput', false);

%        name           ispc   isunix ismac  old    must have               must not have
cases = {'Linux',       false, true,  false, false, {'-R2017b', '-DQV_FLUSH_TO_ZERO'}, {'-DQV_BLAS_NO_UNDERSCORE', '-largeArrayDims'}
         'Windows',     true,  false, false, false, {'-R2017b', '-DQV_BLAS_NO_UNDERSCORE'}, {'-DQV_FLUSH_TO_ZERO'}
         'Linux R2017a', false, true, false, true,  {'-largeArrayDims', '-DQV_FLUSH_TO_ZERO'}, {'-R2017b'}};
addpath(shim);
try
  for i = 1:size(cases, 1)
    QV_PLATFORM = struct('ispc', cases{i, 2}, 'isunix', cases{i, 3}, 'ismac', cases{i, 4}, ...
                         'old', cases{i, 5});
    QV_MEX_ARGS = {};
    buildQuorvane('/tmp/out');
    a = QV_MEX_ARGS;
    name = cases{i, 1};
    for m = [cases{i, 6}, {'-lmwblas', '-lmwlapack', ['-I' root]}]
      qvAssert(any(strcmp(a, m{1})), '%s: %s missing from the mex call', name, m{1});
    end
    for m = [cases{i, 7}, {'-DQV_BLAS_INT32'}]
      qvAssert(~any(strcmp(a, m{1})), '%s: %s in the mex call', name, m{1});
    end
    flags = a(strncmp(a, 'CXXFLAGS=', 9));
    qvAssert(numel(flags) == 1 && ~isempty(strfind(flags{1}, '-std=c++17')) && ...
             ~isempty(strfind(flags{1}, '-ffp-contract=off')), '%s: compiler flags', name);
    out = find(strcmp(a, '-output'));
    qvAssert(~isempty(out) && strcmp(a{out + 1}, 'quorvane'), '%s: output name', name);
    dir = find(strcmp(a, '-outdir'));
    qvAssert(~isempty(dir) && strcmp(a{dir + 1}, '/tmp/out'), '%s: output folder', name);
    sources = a(~cellfun('isempty', regexp(a, '\.cpp$')));
    qvAssert(isequal(sort(sources), sort(listed)), '%s: the sources are not those of Sources.cmake', ...
             name);
    qvAssert(all(cellfun(@(f) exist(f, 'file') == 2, sources)), '%s: a source does not exist', name);
    qvAssert(any(~cellfun('isempty', regexp(sources, 'gateway/mexFunction\.cpp$'))), ...
             '%s: no gateway source', name);
  end
catch err
  rmpath(shim);
  confirm_recursive_rmdir(false, 'local');
  rmdir(shim, 's');
  rethrow(err);
end
rmpath(shim);
confirm_recursive_rmdir(false, 'local');
rmdir(shim, 's');
end

function stub(folder, name, body)
fid = fopen(fullfile(folder, [name '.m']), 'w');
fprintf(fid, body);
fclose(fid);
end
