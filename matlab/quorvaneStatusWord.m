function word = quorvaneStatusWord(status, iter, maxIter, finiteIterate)
%QUORVANESTATUSWORD  Readable outcome of a quorvane solve.
%
%   WORD = QUORVANESTATUSWORD(STATUS, ITER, MAXITER, FINITEITERATE) turns the
%   termination code of quorvane into one of these words:
%
%     'optimal'              status 1: residuals and gap within tolerance
%     'infeasible'           status -1: the constraints cannot all be met
%                            (primal infeasibility certificate)
%     'unbounded'            status -2: the cost decreases without limit
%                            (dual infeasibility certificate)
%     'numerical breakdown'  status 0 with NaN or Inf in the iterate
%     'iteration limit'      status 0, iterate finite, ITER = MAXITER
%     'inconclusive'         status 0, iterate finite, ITER < MAXITER: the
%                            infeasibility test passed but neither
%                            certificate carried a conclusive sign
%
%   FINITEITERATE is true when x, y, z, s, tau and kappa hold only finite
%   values. Any other STATUS gives 'unknown'.
%
%   See also QUORVANE, QUORVANEMPC.

if status == 1
  word = 'optimal';
elseif status == -1
  word = 'infeasible';
elseif status == -2
  word = 'unbounded';
elseif status == 0
  % A NaN never passes a termination test, so a breakdown runs on to the
  % limit: test for it before the limit.
  if ~finiteIterate
    word = 'numerical breakdown';
  elseif iter >= maxIter
    word = 'iteration limit';
  else
    word = 'inconclusive';
  end
else
  word = 'unknown';
end
end
