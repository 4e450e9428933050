function rows = frontEndAB(otherDir, horizons, reps)
%FRONTENDAB  The front end's own time, this quorvaneMpc against another one.
%
%   ROWS = FRONTENDAB(OTHERDIR, HORIZONS, REPS) times, on the problems of
%   FRONTENDOVERHEAD (the second step of a closed loop, cold and warm), the
%   calls with 'maxIter', 0 of the quorvaneMpc on the path and of the one in
%   OTHERDIR (e.g. an older one: git show REV:matlab/quorvaneMpc.m), against
%   the bare MEX call with maxIter 0, all interleaved in this one process, so
%   that both front ends see the same load; the fastest of REPS calls of each
%   (default max(101, 20000 / N)). Prints a Markdown table; ROWS holds N and
%   the front-end times in seconds (other cold, this cold, other warm, this
%   warm).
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
fid = fopen(fullfile(work, 'otherQuorvaneMpc.m'), 'w');
fwrite(fid, text);
fclose(fid);
addpath(work);
other = @otherQuorvaneMpc;
this = @quorvaneMpc;
rows = zeros(0, 5);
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
  fns = {@() rawCall(raw0), ...
         @() other(model, D1, x1, u1, opts1, 'maxIter', 0), ...
         @() this(model, D1, x1, u1, opts1, 'maxIter', 0), ...
         @() other(model, D1, x1, u1, opts1, 'warmStart', first, 'maxIter', 0), ...
         @() this(model, D1, x1, u1, opts1, 'warmStart', first, 'maxIter', 0)};
  a = fns{2}();
  b = fns{3}();
  if ~isequal(a.start, b.start) || ~isequal(fns{4}().start, fns{5}().start)
    warning('frontEndAB:start', 'N = %d: the two front ends start from different points', N);
  end
  t = inf(1, numel(fns));
  for r = 1:n                           % interleaved: a busy moment hits every kind
    for i = 1:numel(fns)
      t0 = tic;
      fns{i}();
      t(i) = min(t(i), toc(t0));
    end
  end
  rows(end + 1, :) = [N, t(2:5) - t(1)];
end
printf('| N | start | other front end (ms) | this front end (ms) | this / other |\n');
printf('|---:|---|---:|---:|---:|\n');
for r = rows'
  printf('| %d | cold | %.3f | %.3f | %.2f |\n', r(1), 1e3 * r(2), 1e3 * r(3), r(3) / r(2));
  printf('| %d | warm | %.3f | %.3f | %.2f |\n', r(1), 1e3 * r(4), 1e3 * r(5), r(5) / r(4));
end
end

function removeCopy(work)
rmpath(work);
delete(fullfile(work, 'otherQuorvaneMpc.m'));
rmdir(work);
end

function rawCall(args)
[~, ~, ~, ~, ~, ~, ~, ~] = quorvane(args{:});
end
