function testColdStartRule()
% The cold start follows its documented rule on mixed data: z the median
% nonzero |price|, s per row of one bound of one input or output the median
% finite nonzero |bound| of that row (else of all that input's or output's
% bounds; the rows w >= 0 take the output's), kappa from the mean of
% log2(z.*s), each rounded to a power of two and 1 within 2^-10..2^10. The
% reference below is written from that rule with median over each row.
model = struct('A', [0.9, 0.1; 0, 0.8], 'B', [1, 0; 0.5, 1], 'C', [1, 1]);
for N = [9, 10]                         % odd and even counts per row
  k = 1:N;
  o = struct('uMin', [0 * k; -2 * ones(1, N)], 'uMax', [3 * ones(1, N); 4 + k], ...
             'duMin', -Inf, 'duMax', Inf, 'yMin', -2e4, 'yMax', 1, 'uCost', [1; 2], 'wCost', 10);
  tiny = o.uMax;
  tiny(1, 1:floor((N - 1) / 2)) = 1e-7;  % a minority of tiny entries: the median stays 3
  cheap = [1e8 * (mod(k, 3) == 0); 1e8 + 0 * k];
  %        field    value                          what
  cases = {'uMax',  tiny,                          'a row with a few tiny bounds';
           'uMax',  [1e6 * ones(1, N); 4 + k],     'one input in other units';
           'duMax', [2e5 * ones(1, N); 1 + 0 * k], 'input-change bounds on one side, large';
           'yMin',  -Inf,                          'a one-sided band';
           'yMax',  1e-5 * (1 + k),                'a band in small units';
           'uCost', cheap,                         'some prices zero, the others large';
           'wCost', 1e-9 * (1 + k),                'small penalties';
           'uMin',  [-3e4 * ones(1, N); -2 * k],   'a lower bound far from zero'};
  for i = 1:rows(cases)
    q = o;
    q.(cases{i, 1}) = cases{i, 2};
    what = sprintf('%s (N = %d)', cases{i, 3}, N);
    sol = quorvaneMpc(model, [], [1; 2], [0; 0], q, 'N', N, 'maxIter', 0);
    want = ruleStart(sol.dims, q);
    qvAssert(~sol.warmStarted && isequal(sol.start.z, want.z), '%s: z differs', what);
    qvAssert(isequal(sol.start.s, want.s), '%s: s differs at row %d', what, ...
             find(sol.start.s ~= want.s, 1));
    qvAssert(sol.start.kappa == want.kappa && sol.start.tau == 1 && ~any(sol.start.x) && ...
             ~any(sol.start.y), '%s: kappa %g, expected %g', what, sol.start.kappa, want.kappa);
  end
end
end

function st = ruleStart(d, q)
nu = d.nu; ny = d.ny; N = d.N;
stages = @(v, r) v .* ones(r, N);   % a scalar or column for every stage
U = {stages(q.uMax, nu), stages(q.uMin, nu), stages(q.duMax, nu), stages(q.duMin, nu)};
Y = {stages(q.yMax, ny), stages(q.yMin, ny), []};
price = roundTwo(typical([stages(q.uCost, nu)(:); stages(q.wCost, ny)(:)]));
s = [groupValues(U, nu, N); groupValues(Y, ny, N)];
z = price * ones(size(s));
st = struct('z', z, 's', s, 'kappa', roundTwo(2 ^ mean(log2(z .* s))));
end

function s = groupValues(groups, rows, N)
% Row group g, stage after stage: the value of row r of group g N times.
s = zeros(0, 1);
for g = 1:numel(groups)
  v = ones(rows, 1);
  for r = 1:rows
    t = 0;
    if ~isempty(groups{g})
      t = typical(groups{g}(r, :));
    end
    if t == 0
      every = cellfun(@(G) G(r, :), groups(~cellfun('isempty', groups)), 'UniformOutput', false);
      t = typical([every{:}]);
    end
    v(r) = roundTwo(t);
  end
  s = [s; reshape(v(:, ones(1, N)), [], 1)];
end
end

function t = typical(v)
v = abs(v(isfinite(v) & v ~= 0));
t = 0;
if ~isempty(v)
  t = median(v);
end
end

function p = roundTwo(t)
p = 1;
if t > 0 && abs(round(log2(t))) > 10
  p = 2 ^ round(log2(t));
end
end
