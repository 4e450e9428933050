function testFrontEndForms()
% The plug-in's front-end forms (the warm start, the unpacking, the usual
% call's checks and its solve, called by quorvaneMpc with a leading [tag,
% form]) against the interpreted statements they stand in for, written out
% here: the same bits, the same verdicts; and quorvaneMpc's usual call
% against the same call on its interpreted path. Bad calls of the forms:
% tests/gateway.
tag = -1.25e-301;
warmCases(tag);
unpackCases(tag);
checkCases(tag);
solveCases();
fastCases();
end

function fastCases()
% The usual call reads a struct of the eight bounds and prices, the pairs
% maxIter, tol, eta, warmStart, warmShift and warmFloor and a previous
% solution itself; a trailing 'display', 'off' (the default) sends the same
% call the long way, which reads them one by one. Both must give the same
% bits, or the same error. And y and the objective (computed by the
% plug-in) against C * x and the prices times the plan.
p = qvRandomProblem(71, 2, 3, 2, 2, 6);
[model, o] = qvOptions(p);
o = rmfield(o, 'N');
first = quorvaneMpc(model, p.D, p.x0, p.uPrev, o);
renamed = rmfield(setfield(o, 'umin', o.uMin), 'uMin');
noE = rmfield(model, 'E');
D0 = zeros(0, 6);
cases = {
  % name                 model               D     options after UPREV
  'cold',                model,              p.D,  {o}
  'maxIter',             model,              p.D,  {o, 'maxIter', 3}
  'warm',                model,              p.D,  {o, 'warmStart', first}
  'warm, maxIter 0',     model,              p.D,  {o, 'maxIter', 0, 'warmStart', first}
  'shift 0, floor',      model,              p.D,  {o, 'warmStart', first, 'warmShift', 0, 'warmFloor', 0.5}
  'shift Inf',           model,              p.D,  {o, 'warmStart', first, 'warmShift', Inf}
  'tol, eta',            model,              p.D,  {o, 'tol', 1e-6, 'eta', 0.9}
  'empty warm start',    model,              p.D,  {o, 'warmStart', []}
  'the iterate alone',   model,              p.D,  {o, 'warmStart', first.iterate}
  'no start (status)',   model,              p.D,  {o, 'warmStart', setfield(first, 'statusText', 'unbounded')}
  'status in a cell',    model,              p.D,  {o, 'warmStart', setfield(first, 'statusText', {'infeasible'})}
  'status a number',     model,              p.D,  {o, 'warmStart', setfield(first, 'statusText', 7)}
  'no status',           model,              p.D,  {o, 'warmStart', rmfield(first, 'statusText')}
  'two solutions',       model,              p.D,  {o, 'warmStart', [first, first]}
  'two iterates',        model,              p.D,  {o, 'warmStart', setfield(first, 'iterate', [first.iterate, first.iterate])}
  'iterate short',       model,              p.D,  {o, 'warmStart', setfield(first, 'iterate', rmfield(first.iterate, 'kappa'))}
  'iterate of a number', model,              p.D,  {o, 'warmStart', setfield(first, 'iterate', 5)}
  'int32 maxIter',       model,              p.D,  {o, 'maxIter', int32(4)}
  'logical maxIter',     model,              p.D,  {o, 'maxIter', true}
  'single eta',          model,              p.D,  {o, 'eta', single(0.5)}
  'shift unread',        model,              p.D,  {o, 'warmShift', -1, 'warmFloor', 'x'}
  'fractional maxIter',  model,              p.D,  {o, 'maxIter', 2.5}
  'maxIter a vector',    model,              p.D,  {o, 'maxIter', [1, 2]}
  'eta above 1',         model,              p.D,  {o, 'eta', 1.5}
  'tol 0',               model,              p.D,  {o, 'tol', 0}
  'negative shift',      model,              p.D,  {o, 'warmStart', first, 'warmShift', -1}
  'fractional shift',    model,              p.D,  {o, 'warmStart', first, 'warmShift', 0.5}
  'NaN floor',           model,              p.D,  {o, 'warmStart', first, 'warmFloor', NaN}
  'name as numbers',     model,              p.D,  {o, double('maxIter'), 3}
  'name in a cell',      model,              p.D,  {o, {'maxIter'}, 3}
  'lower-case name',     model,              p.D,  {o, 'maxiter', 3}
  'unknown name',        model,              p.D,  {o, 'maxIters', 3}
  'N as well',           model,              p.D,  {setfield(o, 'N', 6)}
  'lower-case field',    model,              p.D,  {renamed}
  'two option structs',  model,              p.D,  {[o, o]}
  'no option struct',    model,              p.D,  {struct('uMin', {}, 'uMax', {}, 'duMin', {}, 'duMax', {}, 'yMin', {}, 'yMax', {}, 'uCost', {}, 'wCost', {})}
  'no E',                noE,                D0,   {o}
  'no E, warm',          noE,                D0,   {o, 'warmStart', quorvaneMpc(noE, D0, p.x0, p.uPrev, o)}
  'no E, D given',       noE,                p.D,  {o}
  'e in lower case',     setfield(noE, 'e', model.E), p.D, {o}
  'a fifth field',       setfield(model, 'note', 'x'), p.D, {o}
  'two models',          [model, model],     p.D,  {o}
  'a model of numbers',  5,                  p.D,  {o}
  'other units',         model,              p.D,  {setfield(o, 'uCost', 1e6 * o.uCost)}
  'then cold',           model,              p.D,  {o}
  'then warm',           model,              p.D,  {o, 'warmStart', first}};
for i = 1:rows(cases)
  args = [{cases{i, 2}, cases{i, 3}, p.x0, p.uPrev}, cases{i, 4}];
  [a, aErr] = outcome(args);
  [b, bErr] = outcome([args, {'display', 'off'}]);
  if isempty(aErr)
    qvAssert(isempty(bErr), '%s: the long way fails (%s), the usual call does not', cases{i, 1}, ...
             bErr);
    qvAssert(isequaln(a, b) && sameBits(struct2cell(a.iterate), struct2cell(b.iterate)) && ...
             sameBits({a.u, a.x, a.y, a.w, a.objective}, {b.u, b.x, b.y, b.w, b.objective}) && ...
             sameBits(struct2cell(a.lambda), struct2cell(b.lambda)) && ...
             sameBits(struct2cell(a.start), struct2cell(b.start)), ...
             '%s: the usual call differs from the long way', cases{i, 1});
    if ~any(isnan(a.u(:)))
      m = cases{i, 2};
      q = cases{i, 4}{1};
      u = a.u(:);
      w = a.w(:);
      c = q.uCost(:)' * u + q.wCost(:)' * w;
      qvAssert(max(max(abs(a.y - m.C * a.x))) <= 1e-14 * max(1, max(abs(a.y(:)))) && ...
               abs(a.objective - c) <= 1e-13 * (abs(q.uCost(:))' * abs(u) + ...
                                                abs(q.wCost(:))' * abs(w)), ...
               '%s: y or the objective is off', cases{i, 1});
    end
  else
    qvAssert(strcmp(aErr, bErr), '%s: the usual call fails with %s, the long way with %s', ...
             cases{i, 1}, aErr, bErr);
  end
end
% An odd count of option arguments (the last value missing) is the long way's error.
for tail = {{'maxIter'}, {'maxIter', 3, 'warmStart'}}
  [~, err] = outcome([{model, p.D, p.x0, p.uPrev, o}, tail{1}]);
  qvAssert(strncmp(err, 'quorvaneMpc:badOption', 21) && any(strfind(err, 'name-value pairs')), ...
           'odd count of options: %s', err);
end
end

function [sol, err] = outcome(args)
% The solution of quorvaneMpc(ARGS{:}) without its times, or the error's
% identifier and message.
sol = [];
err = '';
try
  sol = quorvaneMpc(args{:});
  sol.time = 0;
  sol.wallTime = 0;
catch e
  err = [e.identifier, ': ', e.message];
end
end

function solveCases()
% The option N (the horizon D already gives) keeps a call off the solving
% form: the interpreted checks, warmPoint or the warm-start form, the MEX
% call and the unpacking form. Both must give the same bits.
shapes = [2 4 2 2 9; 3 2 0 1 5; 1 1 1 1 1; 2 2 2 0 4];
for i = 1:rows(shapes)
  d = num2cell(shapes(i, :));
  p = qvRandomProblem(60 + i, d{:});
  [model, o] = qvOptions(p);
  N = shapes(i, 5);
  if shapes(i, 3) == 0
    D = zeros(0, N);
  else
    D = p.D;
  end
  o = rmfield(o, 'N');
  first = quorvaneMpc(model, D, p.x0, p.uPrev, o);
  bad = setfield(first, 'statusText', 'infeasible');
  variants = {
    'cold',            o,                                  {}
    'warm',            o,                                  {'warmStart', first}
    'warm iterate',    o,                                  {'warmStart', first.iterate, 'warmShift', 2}
    'warm floor',      o,                                  {'warmStart', first, 'warmFloor', 0.5}
    'no start',        o,                                  {'warmStart', bad}
    'scalar bounds',   setfield(setfield(o, 'uMin', -3), 'wCost', 5), {}
    'column bounds',   setfield(o, 'uMax', 3 + (1:shapes(i, 2))'), {'warmStart', first}
    'one-sided',       setfield(o, 'duMax', Inf),          {}
    'other units',     setfield(o, 'uCost', 1e6 * o.uCost), {}
    'no iterations',   o,                                  {'maxIter', 0, 'tol', 1e-6}};
  for v = 1:rows(variants)
    args = [{model, D, p.x0, p.uPrev, variants{v, 2}}, variants{v, 3}];
    a = quorvaneMpc(args{:});
    b = quorvaneMpc(args{:}, 'N', N);
    a.time = 0;
    a.wallTime = 0;
    b.time = 0;
    b.wallTime = 0;
    qvAssert(isequaln(a, b) && sameBits(struct2cell(a.iterate), struct2cell(b.iterate)) && ...
             sameBits({a.u, a.x, a.y, a.w, a.objective}, {b.u, b.x, b.y, b.w, b.objective}) && ...
             sameBits(struct2cell(a.lambda), struct2cell(b.lambda)) && ...
             sameBits(struct2cell(a.start), struct2cell(b.start)), ...
             'sizes %s, %s: the usual call differs from its interpreted path', ...
             mat2str(shapes(i, :)), variants{v, 1});
  end
end
end

function warmCases(tag)
% Sizes nu, na, ny, N; then shifts and floors; then edits of the iterate.
shapes = [4 6 2 5; 0 2 1 3; 2 2 0 4; 1 1 1 1; 3 3 2 7];
edits = {
  'plain',        @(it) it,                                               0
  'no bound',     @(it) setAt(setAt(it, 's', 2, Inf), 'z', 2, 0),          0
  'tiny tau',     @(it) setfield(it, 'tau', 1e-300),                       0   % s / tau overflows
  'negative 0',   @(it) setAt(setAt(it, 'x', 1, -0), 'y', 1, -0),          0
  'NaN in x',     @(it) setAt(it, 'x', 2, NaN),                            1
  'Inf in z',     @(it) setAt(it, 'z', 1, -Inf),                           1
  'NaN in s',     @(it) setAt(it, 's', 1, NaN),                            1
  '-Inf in s',    @(it) setAt(it, 's', 1, -Inf),                           1
  'tau 0',        @(it) setfield(it, 'tau', 0),                            1
  'kappa Inf',    @(it) setfield(it, 'kappa', Inf),                        1
  'single x',     @(it) setfield(it, 'x', single(it.x)),                   2
  'complex y',    @(it) setfield(it, 'y', complex(it.y, 0)),               2
  'sparse z',     @(it) setfield(it, 'z', sparse(it.z)),                   2
  'logical tau',  @(it) setfield(it, 'tau', true),                         2
  'short s',      @(it) setfield(it, 's', it.s(2:end)),                    2
  'two kappas',   @(it) setfield(it, 'kappa', [1, 2]),                     2
  'x a row',      @(it) setfield(it, 'x', it.x'),                          0};
for i = 1:rows(shapes)
  [nu, na, ny, N] = deal(shapes(i, 1), shapes(i, 2), shapes(i, 3), shapes(i, 4));
  nVar = N * (nu + na + ny);
  nIneq = N * (4 * nu + 3 * ny);
  base = struct('x', randn(nVar, 1), 'y', randn(N * na, 1), 'z', rand(nIneq, 1) + 0.1, ...
                's', rand(nIneq, 1) + 0.1, 'tau', 0.5 + rand(), 'kappa', rand());
  for shift = unique([0, 1, 2, N, N + 3])
    for floorValue = [1e-2, 1e-300, 10, Inf]
      for e = 1:rows(edits)
        it = edits{e, 2}(base);
        if ~isfield(it, 'x') || (nIneq < 2 && e == 2)
          continue;
        end
        what = sprintf('sizes %s, shift %d, floor %g, %s', mat2str(shapes(i, :)), shift, ...
                       floorValue, edits{e, 1});
        [sx, sy, sz, ss, sk, code] = quorvane([tag, 1], it.x, it.y, it.z, it.s, it.tau, ...
                                              it.kappa, nu, na, ny, N, shift, floorValue);
        qvAssert(code == edits{e, 3}, '%s: code %d, expected %d', what, code, edits{e, 3});
        if code == 0
          ref = warmReference(it, nu, na, ny, N, shift, floorValue);
          qvAssert(sameBits({sx, sy, sz, ss, sk}, {ref.x, ref.y, ref.z, ref.s, ref.kappa}), ...
                   '%s: the start differs from the interpreted one', what);
        elseif code == 1
          qvAssert(isempty(warmReference(it, nu, na, ny, N, shift, floorValue)), ...
                   '%s: the interpreted code has a start', what);
        end
      end
    end
  end
end
end

function start = warmReference(it, nu, na, ny, N, shift, floorValue)
% The interpreted warm start: the previous iterate over its tau, shifted
% (stage k from stage min(k + shift, N)), z, s and kappa floored, an s of
% +Inf restarted at 1 when the largest s / tau is +Inf; [] when unusable.
x = it.x(:);
y = it.y(:);
z = it.z(:);
s = it.s(:);
tau = it.tau;
kappa = it.kappa;
start = [];
if ~(isscalar(tau) && tau > 0 && tau < Inf && isscalar(kappa) && isfinite(kappa)) || ...
   ~all(isfinite([x; y; z])) || ~all(s > -Inf)
  return;
end
if shift > 0 && N > 0
  keep = [min(shift, N) + 1:N, N(ones(1, min(shift, N)))];
  nStage = nu + na + ny;
  ix = reshape(1:nStage * N, nStage, N);
  ix = reshape(ix(:, keep), [], 1);
  iy = reshape(1:na * N, na, N);
  iy = reshape(iy(:, keep), [], 1);
  gu = reshape(1:4 * N, N, 4);
  gu = gu(keep, :);
  gy = reshape(1:3 * N, N, 3);
  gy = gy(keep, :);
  iu = reshape(1:4 * nu * N, nu, 4 * N);
  iu = iu(:, gu(:));
  iw = reshape(4 * nu * N + 1:N * (4 * nu + 3 * ny), ny, 3 * N);
  iw = iw(:, gy(:));
  iz = [iu(:); iw(:)];
  x = x(ix);
  y = y(iy);
  z = z(iz);
  s = s(iz);
end
if max(s) / tau == Inf
  s = max(s / tau, floorValue);
  s(s == Inf) = 1;
else
  s = max(s / tau, floorValue);
end
start = struct('x', x / tau, 'y', y / tau, 'z', max(z / tau, floorValue), 's', s, ...
               'tau', 1, 'kappa', max(kappa / tau, floorValue));
end

function unpackCases(tag)
shapes = [2 4 2 6; 3 2 2 5; 1 1 1 4; 0 2 1 3; 2 0 1 3; 2 1 0 3; 2 2 2 1; 2 2 2 0];
for i = 1:rows(shapes)
  [nx, nu, ny, N] = deal(shapes(i, 1), shapes(i, 2), shapes(i, 3), shapes(i, 4));
  na = nx + nu;
  nIneq = N * (4 * nu + 3 * ny);
  xh = randn(N * (nu + na + ny), 1);
  yh = randn(N * na, 1);
  zh = rand(nIneq, 1);
  sh = rand(nIneq, 1);
  for tau = [0.7, 3e-5]
    what = sprintf('sizes %s, tau %g', mat2str(shapes(i, :)), tau);
    got = cell(1, 11);
    [got{:}] = quorvane([tag, 2], xh, yh, zh, sh, tau, 1, nx, nu, ny, N);
    % The interpreted unpacking (reshape by stage and by row group).
    stage = reshape(xh / tau, nu + na + ny, N);
    zt = zh / tau;
    zu = reshape(zt(1:4 * nu * N), nu, N, 4);
    zy = reshape(zt(4 * nu * N + 1:nIneq), ny, N, 3);
    yk = reshape(yh / tau, na, N);
    want = {stage(1:nu, :), stage(nu + 1:nu + nx, :), stage(nu + na + 1:nu + na + ny, :), ...
            yk(1:nx, :), zu(:, :, 2), -zu(:, :, 1), zu(:, :, 4), -zu(:, :, 3), zy(:, :, 2), ...
            -zy(:, :, 1), 1};
    qvAssert(sameBits(got, want) && isequal(cellfun('size', got, 1), cellfun('size', want, 1)) ...
             && isequal(cellfun('size', got, 2), cellfun('size', want, 2)), ...
             '%s: the unpacked results differ from the interpreted ones', what);
  end
  if N > 0 && nx > 0
    % finite: x, y, z, tau and kappa finite, s (+Inf without a bound) free of NaN.
    for e = {{'x', NaN, 0}, {'y', Inf, 0}, {'z', -Inf, 0}, {'s', Inf, 1}, {'s', NaN, 0}, ...
             {'kappa', Inf, 0}}
      v = struct('x', xh, 'y', yh, 'z', zh, 's', sh, 'kappa', 1);
      if nIneq == 0 && any(strcmp(e{1}{1}, {'z', 's'}))
        continue;
      end
      v.(e{1}{1})(1) = e{1}{2};
      [~, ~, ~, ~, ~, ~, ~, ~, ~, ~, finite] = quorvane([tag, 2], v.x, v.y, v.z, v.s, 0.7, ...
                                                        v.kappa, nx, nu, ny, N);
      qvAssert(finite == e{1}{3}, 'sizes %s, %s(1) = %g: finite %d', mat2str(shapes(i, :)), ...
               e{1}{1}, e{1}{2}, finite);
    end
  end
end
end

function checkCases(tag)
% The usual call's verdict against the interpreted conditions written out:
% kinds, sizes, finite data, allowed bounds and prices, nothing crossed, and
% the all-ones cold start by the interpreted test of the magnitudes.
p = qvRandomProblem(11, 3, 2, 2, 2, 6);
[model, o] = qvOptions(p);
c0 = {model.A, model.B, model.C, model.E, p.D, p.x0, p.uPrev, o.uMin, o.uMax, o.uCost, ...
      o.duMin, o.duMax, o.yMin, o.yMax, o.wCost};
edits = {
  'plain',            {}
  'no disturbances',  {4, zeros(0, 0), 5, zeros(0, 6)}
  'scalar bounds',    {8, -2, 9, 2, 11, -1, 12, 1, 15, 10}
  'column bounds',    {8, [-2; -3], 13, [0; 1]}
  'row bound',        {9, [2, 3]}
  'one-sided',        {8, -Inf(2, 6), 14, Inf(2, 6), 11, -Inf}
  'tiny prices',      {10, 1e-5 * o.uCost}
  'large bound',      {9, 2 ^ 10.5 * ones(2, 6)}
  'zero bounds',      {8, zeros(2, 6), 13, zeros(2, 6)}
  'NaN in A',         {1, setAt(model.A, [], 2, NaN)}
  'Inf in D',         {5, setAt(p.D, [], 3, Inf)}
  'NaN in x0',        {6, [NaN; 0; 0]}
  '+Inf lower',       {8, setAt(o.uMin, [], 4, Inf)}
  '-Inf upper',       {14, setAt(o.yMax, [], 2, -Inf)}
  'NaN bound',        {12, setAt(o.duMax, [], 2, NaN)}
  'Inf price',        {15, setAt(o.wCost, [], 1, Inf)}
  'crossed',          {8, setAt(o.uMin, [], 5, 1e3)}
  'crossed scalar',   {9, -1e3}
  'crossed band',     {13, setAt(o.yMin, [], 7, 1e3)}
  'short D',          {5, p.D(:, 1:5)}
  'x0 a row',         {6, p.x0'}
  'E rows',           {4, ones(2, 2)}
  '3-d bound',        {10, reshape(o.uCost, 2, 3, 2)}
  'single B',         {2, single(model.B)}
  'complex C',        {3, complex(model.C, 0)}
  'sparse price',     {15, sparse(o.wCost)}
  'logical bound',    {8, false(2, 6)}
  'int D',            {5, int32(p.D)}};
for e = 1:rows(edits)
  c = c0;
  ed = edits{e, 2};
  for j = 1:2:numel(ed)
    c{ed{j}} = ed{j + 1};
  end
  [code, nx, nu, nd, ny, N, unit, shapes] = quorvane([tag, 3], c{:}, cellfun('ndims', c));
  [want, sizes, wantUnit, wantShapes] = checkReference(c);
  qvAssert(code == ~want, '%s: code %d', edits{e, 1}, code);
  if want
    qvAssert(isequal([nx, nu, nd, ny, N], sizes) && unit == wantUnit && ...
             isequal(shapes, wantShapes), '%s: sizes %s, unit %d, shapes %s', edits{e, 1}, ...
             mat2str([nx, nu, nd, ny, N]), unit, mat2str(shapes));
  end
end
end

function [ok, sizes, unit, shapes] = checkReference(c)
ok = false;
sizes = [];
unit = false;
shapes = zeros(1, 8);
plain = cellfun('isclass', c, 'double') & cellfun('isreal', c) & ~cellfun('issparse', c) & ...
        cellfun('ndims', c) == 2;
if ~all(plain)
  return;
end
[A, B, C, E, D, x0, uPrev] = c{1:7};
nx = rows(A);
nu = columns(B);
ny = rows(C);
if isequal(size(E), [0, 0])
  E = zeros(nx, 0);
end
nd = columns(E);
N = columns(D);
if ~(columns(A) == nx && rows(B) == nx && columns(C) == nx && rows(E) == nx && ...
     rows(D) == nd && N > 0 && isequal(size(x0), [nx, 1]) && isequal(size(uPrev), [nu, 1])) || ...
   ~all(isfinite([A(:); B(:); C(:); E(:); D(:); x0; uPrev]))
  return;
end
m = [nu, nu, nu, nu, nu, ny, ny, ny];
v = c(8:15);
for j = 1:8
  if isequal(size(v{j}), [m(j), N])
    continue;
  elseif m(j) > 0 && isequal(size(v{j}), [1, 1])
    shapes(j) = 1;
    v{j} = v{j}(ones(m(j), N));
  elseif m(j) > 0 && isequal(size(v{j}), [m(j), 1])
    shapes(j) = 2;
    v{j} = v{j}(:, ones(1, N));
  else
    return;
  end
end
[uMin, uMax, uCost, duMin, duMax, yMin, yMax, wCost] = v{:};
if ~(all([uMin(:); duMin(:); yMin(:)] < Inf) && all([uMax(:); duMax(:); yMax(:)] > -Inf) && ...
     all(isfinite([uCost(:); wCost(:)]))) || ...
   any([uMin(:) > uMax(:); duMin(:) > duMax(:); yMin(:) > yMax(:)])
  return;
end
t = abs([uMin(:); uMax(:); uCost(:); duMin(:); duMax(:); yMin(:); yMax(:); wCost(:)]);
unit = min(t) > 2 ^ -10.5 && max(t) < 2 ^ 10.5 || ...
       all(t > 2 ^ -10.5 | t == 0) && all(t < 2 ^ 10.5 | t == Inf);
ok = true;
sizes = [nx, nu, nd, ny, N];
end

function s = setAt(s, field, i, v)
% s.(field)(i) = v, or s(i) = v for an empty field name.
if isempty(field)
  s(i) = v;
else
  s.(field)(i) = v;
end
end

function same = sameBits(a, b)
% Every pair of arrays of the same class and bits (so -0 differs from 0).
same = numel(a) == numel(b);
for i = 1:numel(a)
  same = same && strcmp(class(a{i}), class(b{i})) && numel(a{i}) == numel(b{i}) && ...
         isequal(typecast(double(a{i}(:)), 'uint64'), typecast(double(b{i}(:)), 'uint64'));
end
end
