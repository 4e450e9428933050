function qvAssert(cond, varargin)
% Fails the running test with a formatted message unless COND holds.
if ~cond
  error('qvtest:failed', varargin{:});
end
end
