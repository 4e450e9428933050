function rows = frontEndAB(otherDir, horizons, reps)
%FRONTENDAB  The front end's own time, this quorvaneMpc against another one.
%
%   ROWS = FRONTENDAB(OTHERDIR, HORIZONS, REPS) times, on the problems of
%   FRONTENDOVERHEAD (the second step of a closed loop, cold and warm), the
%   calls with 'maxIter', 0 of the quorvaneMpc on the path and of the one in
%   OTHERDIR (e.g. an older one: git show REV:matlab/quorvaneMpc.m; with that
%   revision's quorvane.mex beside it when the plug-in's front-end forms have
%   changed since, which that front end then calls), against
%   the bare MEX call with maxIter 0, all interleaved in this one process, so
%   that both front ends see the same load; the fastest of REPS calls of each
%   (default max(101, 20000 / N)). Then the same calls with bounds, prices
%   and forecast that change from one call of a front end to its next (two
%   sets, the second shifted by one stage: one for the cold calls, the other
%   for the warm ones), as in a closed loop whose data move with the
%   horizon; and once more so with uMin, uMax, duMin, duMax and wCost given as
%   scalars, as in the heating example. Prints a Markdown table; ROWS holds N
%   and the front-end times in seconds (other cold, this cold, other warm,
%   this warm; then the same with changing inputs, then with scalar bounds).
if nargin < 2 || isempty(horizons)
  horizons = [24, 96, 384, 1000];
end
if nargin < 3
  reps = [];
end
% The other front end under another name (its subfunctions are its own).
work = tempname();
mkdir(work);
cleanup = onCleanup(@() removeCopy(work));
text = fileread(fullfile(otherDir, 'quorvaneMpc.m'));
text = regexprep(text, '^function sol = quorvaneMpc\(', 'function sol = otherQuorvaneMpc(', ...
                 'once', 'lineanchors');
% An OTHERDIR that holds its own plug-in too (quorvane.mex, built from the same
% revision: a front end whose calls of the plug-in's forms changed since) has
% its front end call that one, under the name otherQuorvane.
otherMex = fullfile(otherDir, ['quorvane.', mexext()]);
ownMex = exist(otherMex, 'file') == 2 || exist(otherMex, 'file') == 3;
if ownMex
  copyfile(otherMex, fullfile(work, ['otherQuorvane.', mexext()]));
  text = regexprep(text, '\<quorvane\(', 'otherQuorvane(');
end
fid = fopen(fullfile(work, 'otherQuorvaneMpc.m'), 'w');
fwrite(fid, text);
fclose(fid);
addpath(work);
other = @otherQuorvaneMpc;
this = @quorvaneMpc;
rows = zeros(0, 13);
for N = horizons
  n = reps;
  if isempty(n)
    n = max(101, round(20000 / N));
  end
  [model, D1, x1, u1, opts1, first] = frontEndSecondStep(N);
  sw = quorvaneMpc(model, D1, x1, u1, opts1, 'warmStart', first, 'maxIter', 0);
  o = opts1;
  st = sw.start;
  raw0 = {model.A, model.B, model.E, model.C, D1, x1, u1, o.uMin, o.uMax, o.duMin, o.duMax, ...
          o.yMin, o.yMax, o.uCost, o.wCost, N, st.x, st.y, st.z, st.s, st.tau, st.kappa, 0, ...
          1e-8, 1e-8, 1e-8, 1e-8, 1e-8, 1e-8, 0.99};
  % The second set: every stage's data one stage later (the last stage first).
  opts2 = opts1;
  for f = {'uMin', 'uMax', 'duMin', 'duMax', 'yMin', 'yMax', 'uCost', 'wCost'}
    opts2.(f{1}) = circshift(opts1.(f{1}), -1, 2);
  end
  sets = {{model, D1, x1, u1, opts1}, {model, circshift(D1, -1, 2), x1, u1, opts2}};
  % Scalar input bounds and penalties, as in the heating example (prices and band in full).
  s3 = opts1;
  s4 = opts2;
  for f = {'uMin', -2; 'uMax', 2; 'duMin', -1; 'duMax', 1; 'wCost', 10}'
    s3.(f{1}) = f{2};
    s4.(f{1}) = f{2};
  end
  sets(3:4) = {{model, D1, x1, u1, s3}, {model, circshift(D1, -1, 2), x1, u1, s4}};
  fns = {@(a) rawCall(raw0), ...
         @(a) other(a{:}, 'maxIter', 0), ...
         @(a) this(a{:}, 'maxIter', 0), ...
         @(a) other(a{:}, 'warmStart', first, 'maxIter', 0), ...
         @(a) this(a{:}, 'warmStart', first, 'maxIter', 0)};
  a = fns{2}(sets{1});
  b = fns{3}(sets{1});
  if ~isequal(a.start, b.start) || ~isequal(fns{4}(sets{1}).start, fns{5}(sets{1}).start)
    warning('frontEndAB:start', 'N = %d: the two front ends start from different points', N);
  end
  t = inf(3, numel(fns));
  for r = 1:n                           % interleaved: a busy moment hits every kind
    for i = 1:numel(fns)                % the same inputs call after call
      t0 = tic;
      fns{i}(sets{1});
      t(1, i) = min(t(1, i), toc(t0));
    end
  end
  % Inputs that change: each front end's cold calls take the first set and
  % its warm calls the second, so each call meets other inputs than its
  % front end's call before.
  for r = 1:n
    for i = 1:numel(fns)
      t0 = tic;
      fns{i}(sets{1 + (i >= 4)});
      t(2, i) = min(t(2, i), toc(t0));
    end
  end
  for r = 1:n                           % the same with scalar bounds
    for i = 1:numel(fns)
      t0 = tic;
      fns{i}(sets{3 + (i >= 4)});
      t(3, i) = min(t(3, i), toc(t0));
    end
  end
  rows(end + 1, :) = [N, t(1, 2:5) - t(1, 1), t(2, 2:5) - t(2, 1), t(3, 2:5) - t(3, 1)];
end
printf('| N | start | inputs | other front end (ms) | this front end (ms) | this / other |\n');
printf('|---:|---|---|---:|---:|---:|\n');
for r = rows'
  for c = [0, 4, 8]
    inputs = {'the same', 'changing', 'changing, scalar bounds'}{1 + c / 4};
    printf('| %d | cold | %s | %.3f | %.3f | %.2f |\n', r(1), inputs, 1e3 * r(2 + c), ...
           1e3 * r(3 + c), r(3 + c) / r(2 + c));
    printf('| %d | warm | %s | %.3f | %.3f | %.2f |\n', r(1), inputs, 1e3 * r(4 + c), ...
           1e3 * r(5 + c), r(5 + c) / r(4 + c));
  end
end
end

function removeCopy(work)
rmpath(work);
delete(fullfile(work, 'otherQuorvaneMpc.m'));
if exist(fullfile(work, ['otherQuorvane.', mexext()]), 'file')
  clear('otherQuorvane');
  delete(fullfile(work, ['otherQuorvane.', mexext()]));
end
rmdir(work);
end

function rawCall(args)
[~, ~, ~, ~, ~, ~, ~, ~] = quorvane(args{:});
end
