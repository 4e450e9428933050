function rows = frontEndOverhead(horizons, reps)
%FRONTENDOVERHEAD  Wall time of quorvaneMpc against the MEX call it makes.
%
%   ROWS = FRONTENDOVERHEAD(HORIZONS, REPS) times, for each N in HORIZONS
%   (default 24, 96, 384, 1000), two steps of a closed loop on a random
%   feasible problem of the shape nx = 2, nu = 4, nd = 2, ny = 2: the second
%   step's call
%     call   quorvaneMpc, a whole solve;
%     zero   quorvaneMpc with 'maxIter', 0: everything the front end does
%            plus the MEX call's set-up and its check of the starting point;
%     raw0   the bare MEX call with maxIter 0 on the same 30 arrays;
%     bare   the bare MEX call of the whole solve on the same 30 arrays;
%   each cold (the default start) and warm (warm-started from the first
%   step's solve). The front end's own time is measured twice: zero - raw0
%   (with the extra option maxIter and the unpacking of a status 0), and
%   call - bare; its share is that over call. Every figure is the fastest of
%   REPS calls (default max(41, 8000 / N)), the seven kinds of call
%   interleaved, all in this one Octave process: the fastest is the least
%   disturbed by other work on the machine.
%   Prints a Markdown table; ROWS holds its numbers: N, the times (s) of
%   call, zero, warm call, warm zero, raw0, bare cold, bare warm, and the
%   cold and warm iterations.
if nargin < 1
  horizons = [24, 96, 384, 1000];
end
if nargin < 2
  reps = [];
end
rows = zeros(0, 10);
for N = horizons
  n = reps;
  if isempty(n)
    n = max(41, round(8000 / N));       % more calls where each is short
  end
  [model, D1, x1, u1, opts1, first] = frontEndSecondStep(N);
  cold = @() quorvaneMpc(model, D1, x1, u1, opts1);
  cold0 = @() quorvaneMpc(model, D1, x1, u1, opts1, 'maxIter', 0);
  warm = @() quorvaneMpc(model, D1, x1, u1, opts1, 'warmStart', first);
  warm0 = @() quorvaneMpc(model, D1, x1, u1, opts1, 'warmStart', first, 'maxIter', 0);
  % The bare MEX calls on the arrays the front end passes.
  sc = cold0();
  sw = warm0();
  o = opts1;
  data = {model.A, model.B, model.E, model.C, D1, x1, u1, o.uMin, o.uMax, o.duMin, o.duMax, ...
          o.yMin, o.yMax, o.uCost, o.wCost, N};
  tols = {1e-8, 1e-8, 1e-8, 1e-8, 1e-8, 1e-8, 0.99};
  st = sc.start;
  rawCold = [data, {st.x, st.y, st.z, st.s, st.tau, st.kappa, 100}, tols];
  st = sw.start;
  rawWarm = [data, {st.x, st.y, st.z, st.s, st.tau, st.kappa, 100}, tols];
  raw0 = rawWarm;
  raw0{23} = 0;
  fns = {cold, cold0, warm, warm0, @() rawCall(raw0), @() rawCall(rawCold), ...
         @() rawCall(rawWarm)};
  times = zeros(n, numel(fns));
  for i = 1:numel(fns)
    fns{i}();                           % warm the caches and the function cache
  end
  for r = 1:n                           % interleaved: a busy moment hits every kind
    for i = 1:numel(fns)
      t0 = tic;
      fns{i}();
      times(r, i) = toc(t0);
    end
  end
  t = min(times, [], 1);
  c = cold();
  w = warm();
  rows(end + 1, :) = [N, t, c.iter, w.iter];
end
printf(['| N | start | iterations | call (ms) | bare MEX call (ms) | front end: zero - raw0 ' ...
        '(ms) | share | front end: call - bare (ms) | share |\n']);
printf('|---:|---|---:|---:|---:|---:|---:|---:|---:|\n');
for r = rows'
  t = 1e3 * r(2:8);
  printf('| %d | cold | %d | %.2f | %.2f | %.3f | %.1f %% | %.3f | %.1f %% |\n', r(1), r(9), ...
         t(1), t(6), t(2) - t(5), 100 * (t(2) - t(5)) / t(1), t(1) - t(6), ...
         100 * (t(1) - t(6)) / t(1));
  printf('| %d | warm | %d | %.2f | %.2f | %.3f | %.1f %% | %.3f | %.1f %% |\n', r(1), r(10), ...
         t(3), t(7), t(4) - t(5), 100 * (t(4) - t(5)) / t(3), t(3) - t(7), ...
         100 * (t(3) - t(7)) / t(3));
end
end

function rawCall(args)
[~, ~, ~, ~, ~, ~, ~, ~] = quorvane(args{:});
end
