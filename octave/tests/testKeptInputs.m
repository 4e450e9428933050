function testKeptInputs()
% quorvaneMpc keeps, from one call to the next, the sizes and kinds of the
% arguments that passed its checks and the bounds and prices with their
% checks and cold start. A call whose inputs differ from the kept ones in
% any way must be checked again: each call of the sequence below (what it
% returns, its error, its warning) against the same call right after
% clearing the function.
p = qvRandomProblem(71, 2, 3, 2, 2, 8);
[model, opts] = qvOptions(p);
opts = rmfield(opts, 'N');
args = {model, p.D, p.x0, p.uPrev};
first = quorvaneMpc(args{:}, opts);
bad = @(f, i, v) setEntry(opts, f, i, v);
units = opts;
for f = {'uMin', 'uMax', 'duMin', 'duMax'}
  units.(f{1}) = 1e6 * units.(f{1});     % a cold start of other units (medians)
end
zeroMin = opts;
zeroMin.uMin(:) = 0;
negZero = opts;
negZero.uMin(:) = -0;
m = @(f, v) setfield(model, f, v);
calls = {
  'the first call again',       [args, {opts}]
  'again',                      [args, {opts}]
  'warm-started',               [args, {opts, 'warmStart', first}]
  'cold after the warm start',  [args, {opts}]
  'a NaN in uMax',              [args, {bad('uMax', 5, NaN)}]
  'back to the first bounds',   [args, {opts}]
  'a lower bound of +Inf',      [args, {bad('duMin', 2, Inf)}]
  'uMin > uMax at stage 3',     [args, {bad('uMin', 7, 9)}]
  'the same crossing again',    [args, {bad('uMin', 7, 9)}]
  'a crossed band',             [args, {bad('yMin', 3, 9)}]
  'the crossed band again',     [args, {bad('yMin', 3, 9)}]
  'bounds in other units',      [args, {units}]
  'the same units again',       [args, {units}]
  'warm in other units',        [args, {units, 'warmStart', first}]
  'zero lower bounds',          [args, {zeroMin}]
  'the same as -0',             [args, {negZero}]
  'a price of Inf',             [args, {bad('uCost', 4, Inf)}]
  'the first bounds',           [args, {opts}]
  'A complex (imaginary 0)',    {m('A', complex(p.A, 0)), p.D, p.x0, p.uPrev, opts}
  'A in single precision',      {m('A', single(p.A)), p.D, p.x0, p.uPrev, opts}
  'B sparse',                   {m('B', sparse(p.B)), p.D, p.x0, p.uPrev, opts}
  'a NaN in x0',                {model, p.D, [NaN; p.x0(2:end)], p.uPrev, opts}
  'an Inf in D',                {model, [p.D(:, 1:end - 1), [Inf; 0]], p.x0, p.uPrev, opts}
  'uPrev as a row',             {model, p.D, p.x0, p.uPrev', opts}
  'D one column short',         {model, p.D(:, 1:end - 1), p.x0, p.uPrev, opts}
  'the option N as D has',      [args, {opts, 'N', 8}]
  'the option N otherwise',     [args, {opts, 'N', 9}]
  'uCost complex (imag. 0)',    [args, {setfield(opts, 'uCost', complex(opts.uCost, 0))}]
  'uMax in single precision',   [args, {setfield(opts, 'uMax', single(opts.uMax))}]
  'uMax a 3-d array',           [args, {setfield(opts, 'uMax', cat(3, opts.uMax, opts.uMax))}]
  'the first call at last',     [args, {opts}]};
n = rows(calls);
inTurn = cell(n, 1);
for i = 1:n
  inTurn{i} = outcome(calls{i, 2});
end
for i = 1:n
  clear quorvaneMpc
  alone = outcome(calls{i, 2});
  qvAssert(isequaln(inTurn{i}, alone), '%s (call %d): %s in turn, %s after clear', ...
           calls{i, 1}, i, summary(inTurn{i}), summary(alone));
end
% The sequence went through every kind of outcome.
kinds = cellfun(@(o) o.kind, inTurn, 'UniformOutput', false);
qvAssert(all(ismember({'solved', 'error'}, kinds)) && ...
         any(cellfun(@(o) strcmp(o.kind, 'solved') && ~isempty(o.sol.message), inTurn)) && ...
         any(cellfun(@(o) ~isempty(o.warning), inTurn)), 'the sequence lacks an outcome');
end

function o = setEntry(opts, f, i, v)
o = opts;
o.(f)(i) = v;
end

function o = outcome(args)
% What a call gives: the result without its timings, or the error; and the
% warning it gave.
lastwarn('');
try
  evalc('sol = quorvaneMpc(args{:});');  % (the warning's text is kept by lastwarn)
  o = struct('kind', 'solved', 'sol', rmfield(sol, {'time', 'wallTime'}), 'error', '');
catch err
  o = struct('kind', 'error', 'sol', [], 'error', [err.identifier, ': ', err.message]);
end
[text, id] = lastwarn();
o.warning = [id, ': ', text];
if isempty(text)
  o.warning = '';
end
end

function t = summary(o)
if strcmp(o.kind, 'error')
  t = o.error;
else
  t = sprintf('%s, message ''%s'', warning ''%s''', o.sol.statusText, o.sol.message, o.warning);
end
end
