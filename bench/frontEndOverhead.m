function rows = frontEndOverhead(horizons, reps)
%FRONTENDOVERHEAD  Wall time of quorvaneMpc against the MEX call it makes.
%
%   ROWS = FRONTENDOVERHEAD(HORIZONS, REPS) times, for each N in HORIZONS
%   (default 24, 96, 384, 1000), two steps of a closed loop on a random
%   feasible problem of the shape nx = 2, nu = 4, nd = 2, ny = 2: the second
%   step's call
%     full   quorvaneMpc, a whole solve;
%     zero   quorvaneMpc with 'maxIter', 0: everything the front end does
%            plus the MEX call's set-up and its check of the starting point;
%     raw0   the bare MEX call with maxIter 0 on the same 30 arrays;
%   each cold (the default start) and warm (warm-started from the first
%   step's solve). The front end's own time is zero - raw0, its share of the
%   call (zero - raw0) / full. Every figure is the fastest of REPS calls
%   (default max(41, 8000 / N)), the five kinds of call interleaved, all in
%   this one Octave process: the fastest is the least disturbed by other
%   work on the machine.
%   Prints a Markdown table; ROWS holds its numbers: N, the five times (s),
%   the cold iterations, the cold and warm shares, the warm iterations.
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
  p = qvRandomProblem(7 + N, 2, 4, 2, 2, N + 1);
  [model, whole] = qvOptions(p);
  whole = rmfield(whole, 'N');
  % Two steps of a closed loop: horizon [0, N), then [1, N + 1) from the
  % state the first plan leads to; data and bounds move with the horizon.
  opts0 = whole;
  opts1 = whole;
  for f = {'uMin', 'uMax', 'duMin', 'duMax', 'yMin', 'yMax', 'uCost', 'wCost'}
    opts0.(f{1}) = whole.(f{1})(:, 1:N);
    opts1.(f{1}) = whole.(f{1})(:, 2:N + 1);
  end
  first = quorvaneMpc(model, p.D(:, 1:N), p.x0, p.uPrev, opts0);
  x1 = p.A * p.x0 + p.B * first.u(:, 1) + p.E * p.D(:, 1);
  u1 = first.u(:, 1);
  D1 = p.D(:, 2:N + 1);
  cold = @() quorvaneMpc(model, D1, x1, u1, opts1);
  cold0 = @() quorvaneMpc(model, D1, x1, u1, opts1, 'maxIter', 0);
  warm = @() quorvaneMpc(model, D1, x1, u1, opts1, 'warmStart', first);
  warm0 = @() quorvaneMpc(model, D1, x1, u1, opts1, 'warmStart', first, 'maxIter', 0);
  s = warm0();
  o = opts1;
  args = {model.A, model.B, model.E, model.C, D1, x1, u1, o.uMin, o.uMax, o.duMin, o.duMax, ...
          o.yMin, o.yMax, o.uCost, o.wCost, N, s.start.x, s.start.y, s.start.z, s.start.s, ...
          1, 1, 0, 1e-8, 1e-8, 1e-8, 1e-8, 1e-8, 1e-8, 0.99};
  raw0 = @() rawCall(args);
  fns = {cold, cold0, warm, warm0, raw0};
  times = zeros(n, 5);
  for i = 1:numel(fns)
    fns{i}();                           % warm the caches and the function cache
  end
  for r = 1:n                        % interleaved, so that a busy moment hits all five
    for i = 1:numel(fns)
      t0 = tic;
      fns{i}();
      times(r, i) = toc(t0);
    end
  end
  t = min(times, [], 1);
  c = cold(); w = warm();
  rows(end + 1, :) = [N, t, c.iter, (t(2) - t(5)) / t(1), (t(4) - t(5)) / t(3), w.iter];
end
printf(['| N | cold: call (ms) | iterations | front end (ms) | share | warm: call (ms) | ' ...
        'iterations | front end (ms) | share |\n']);
printf('|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n');
for r = rows'
  printf('| %d | %.2f | %d | %.3f | %.1f %% | %.2f | %d | %.3f | %.1f %% |\n', r(1), 1e3 * r(2), ...
         r(7), 1e3 * (r(3) - r(6)), 100 * r(8), 1e3 * r(4), r(10), 1e3 * (r(5) - r(6)), 100 * r(9));
end
end

function rawCall(args)
[~, ~, ~, ~, ~, ~, ~, ~] = quorvane(args{:});
end
