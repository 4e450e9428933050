function testCertificates()
% One feasible instance turned infeasible (uMin > uMax in one stage) and
% unbounded (a negative violation price in one stage): quorvane returns the
% certificates -1 and -2, the front end names them, and glpk agrees that
% neither problem has an optimum.
%        nx nu nd ny  N  stage
cases = [ 2  2  1  1  6  3;
          1  1  1  1 24  24;
          3  1  2  2  8  1];
for i = 1:size(cases, 1)
  d = num2cell(cases(i, 1:5));
  p = qvRandomProblem(100 + i, d{:});
  k = cases(i, 6);
  name = sprintf('nx=%d nu=%d nd=%d ny=%d N=%d', cases(i, 1:5));

  q = p;
  q.uMin(1, k) = q.uMax(1, k) + 0.5;
  expect(q, -1, 'infeasible', sprintf('%s, uMin > uMax at stage %d', name, k - 1));

  q = p;
  q.wCost(end, k) = -1;
  expect(q, -2, 'unbounded', sprintf('%s, negative wCost at stage %d', name, k - 1));
end
end

function expect(q, code, word, name)
args = qvRawArgs(q);
[~, ~, ~, ~, tau, kappa, iter, status] = quorvane(args{:});
qvAssert(status == code, '%s: raw status %g (iter %g, tau %g, kappa %g), expected %d', ...
         name, status, iter, tau, kappa, code);
qvAssert(iter < 100, '%s: the certificate took the whole iteration limit', name);
[model, opts] = qvOptions(q);
sol = quorvaneMpc(model, q.D, q.x0, q.uPrev, opts);
qvAssert(sol.status == code && strcmp(sol.statusText, word), ...
         '%s: front end gave %g (%s), expected %s', name, sol.status, sol.statusText, word);
[~, gstatus, ~, errnum] = qvGlpkReference(q, false);
qvAssert(gstatus ~= 5 || errnum ~= 0, '%s: glpk found an optimum', name);
if code == -2
  qvAssert(gstatus == 6, '%s: glpk status %d, expected unbounded (6)', name, gstatus);
end
end
