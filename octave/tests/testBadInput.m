function testBadInput()
% Every malformed call raises an error that try/catch catches with quorvane's
% identifier and a message naming the argument; Octave keeps running, the
% floating-point mode is the caller's again (realmin/4 is not flushed to zero)
% and the next good call solves.
p = qvRandomProblem(7, 2, 2, 1, 1, 5);
good = qvRawArgs(p);
bi = 'quorvane:badInput';
% indices into the argument list (1-based, as in help quorvane)
iA = 1; iD = 5; iX0 = 6; iUmin = 8; iYmax = 13; iUcost = 14; iWcost = 15; iN = 16;
iX = 17; iY = 18; iZ = 19; iS = 20; iTau = 21; iKappa = 22; iMax = 23; iEta = 30;
iTolEq = 24; iTolGap = 28; iTolTau = 29;
%  change                                   id                 the message names
cases = {
  @(a) a(1:29),                             'quorvane:nargin',  '30 inputs'
  @(a) [a, {1}],                            'quorvane:nargin',  '30 inputs'
  @(a) {},                                  'quorvane:nargin',  '0 given'
  @(a) with(a, iA, int32(a{iA})),           bi,                 '(A)'
  @(a) with(a, iA, single(a{iA})),          bi,                 '(A)'
  @(a) with(a, iUmin, a{iUmin} > 0),        bi,                 '(uMin)'
  @(a) with(a, iN, 'N'),                    bi,                 '(N)'
  @(a) with(a, iD, {a{iD}}),                bi,                 '(D)'
  @(a) with(a, iD, struct('d', a{iD})),     bi,                 '(D)'
  @(a) with(a, iX0, complex(a{iX0}, 0)),    bi,                 '(x0)'
  @(a) with(a, iUcost, a{iUcost} + 1i),     bi,                 '(uCost)'
  @(a) with(a, iA, sparse(a{iA})),          bi,                 '(A)'
  @(a) with(a, iZ, sparse(a{iZ})),          bi,                 '(zInit)'
  @(a) with(a, iD, a{iD}(:, 1:end-1)),      bi,                 '(D)'
  @(a) with(a, iX0, a{iX0}(1)),             bi,                 '(x0)'
  @(a) with(a, iYmax, []),                  bi,                 '(yMax)'
  @(a) with(a, iX, a{iX}(2:end)),           bi,                 '(xInit)'
  @(a) with(a, iS, a{iS}(2:end)),           bi,                 '(sInit)'
  @(a) with(a, iEta, []),                   bi,                 '(eta)'
  @(a) with(a, iTau, zeros(0, 1)),          bi,                 '(tauInit)'
  @(a) with(a, iN, -1),                     bi,                 '(N)'
  @(a) with(a, iN, NaN),                    bi,                 '(N)'
  @(a) with(a, iN, Inf),                    bi,                 '(N)'
  @(a) with(a, iN, -Inf),                   bi,                 '(N)'
  @(a) with(a, iMax, NaN),                  bi,                 '(maxIter)'
  @(a) with(a, iMax, -1),                   bi,                 '(maxIter)'
  @(a) with(a, iMax, 2^31),                 bi,                 '(maxIter)'
  @(a) with(a, iMax, -2^31 - 1),            bi,                 '(maxIter)'
  @(a) with(a, iMax, Inf),                  bi,                 '(maxIter)'
  @(a) withAt(a, iA, 2, NaN),               bi,                 'A must hold only finite'
  @(a) withAt(a, 2, 1, Inf),                bi,                 'B must hold only finite'
  @(a) withAt(a, 3, 2, -Inf),               bi,                 'E must hold only finite'
  @(a) withAt(a, 4, 1, NaN),                bi,                 'C must hold only finite'
  @(a) withAt(a, iD, 3, Inf),               bi,                 'D must hold only finite'
  @(a) withAt(a, iX0, 1, NaN),              bi,                 'x0 must hold only finite'
  @(a) withAt(a, 7, 2, Inf),                bi,                 'uPrev must hold only finite'
  % bounds may be -Inf below and +Inf above (no bound); the wrong-signed infinity
  % and NaN are errors naming the element as (row, stage)
  @(a) withAt(a, iUmin, 4, Inf),            bi,                 'uMin(2, 2) is +Inf'
  @(a) withAt(a, 9, 4, -Inf),               bi,                 'uMax(2, 2) is -Inf'
  @(a) withAt(a, 10, 3, Inf),               bi,                 'duMin(1, 2) is +Inf'
  @(a) withAt(a, 11, 10, -Inf),             bi,                 'duMax(2, 5) is -Inf'
  @(a) withAt(a, 12, 5, Inf),               bi,                 'yMin(1, 5) is +Inf'
  @(a) withAt(a, iYmax, 2, -Inf),           bi,                 'yMax(1, 2) is -Inf'
  @(a) withAt(a, iUmin, 1, NaN),            bi,                 'uMin(1, 1) is NaN'
  @(a) withAt(a, 9, 3, NaN),                bi,                 'uMax(1, 2) is NaN'
  @(a) withAt(a, 10, 1, NaN),               bi,                 'duMin(1, 1) is NaN'
  @(a) withAt(a, 11, 10, NaN),              bi,                 'duMax(2, 5) is NaN'
  @(a) withAt(a, 12, 4, NaN),               bi,                 'yMin(1, 4) is NaN'
  @(a) withAt(a, iYmax, 5, NaN),            bi,                 'yMax(1, 5) is NaN'
  % a row without a bound ignores its starting z and s, but not a NaN there
  @(a) withAt(withAt(a, 9, 1, Inf), iZ, 1, NaN), bi,            'zInit(1) is NaN'
  @(a) withAt(withAt(a, 9, 1, Inf), iS, 1, NaN), bi,            'sInit(1) is NaN'
  @(a) withAt(a, iUcost, 3, NaN),           bi,                 'uCost must hold only finite'
  @(a) withAt(a, iWcost, 5, NaN),           bi,                 'wCost must hold only finite'
  @(a) withAt(a, iX, 9, Inf),               bi,                 'xInit must hold only finite'
  @(a) withAt(a, iY, 1, NaN),               bi,                 'yInit must hold only finite'
  @(a) withAt(a, iZ, 7, 0),                 bi,                 'zInit must be finite and strictly positive'
  @(a) withAt(a, iZ, 1, -1),                bi,                 'zInit must be finite and strictly positive'
  @(a) withAt(a, iZ, 2, NaN),               bi,                 'zInit must be finite and strictly positive'
  @(a) withAt(a, iS, 40, 0),                bi,                 'sInit must be finite and strictly positive'
  @(a) withAt(a, iS, 3, -2),                bi,                 'sInit must be finite and strictly positive'
  @(a) withAt(a, iS, 3, Inf),               bi,                 'sInit must be finite and strictly positive'
  @(a) with(a, iTau, 0),                    bi,                 'tauInit must be finite and strictly positive'
  @(a) with(a, iTau, -1),                   bi,                 'tauInit must be finite and strictly positive'
  @(a) with(a, iKappa, 0),                  bi,                 'kappaInit must be finite and strictly positive'
  @(a) with(a, iKappa, NaN),                bi,                 'kappaInit must be finite and strictly positive'
  @(a) with(a, iEta, -0.01),                bi,                 'eta must lie in [0, 1]'
  @(a) with(a, iEta, 1.5),                  bi,                 'eta must lie in [0, 1]'
  @(a) with(a, iEta, NaN),                  bi,                 'eta must lie in [0, 1]'
  % tolerances: zero and negative ones are accepted, NaN and Inf are not
  @(a) with(a, iTolEq, NaN),                bi,                 'tolEq must be a finite number'
  @(a) with(a, iTolGap, Inf),               bi,                 'tolGap must be a finite number'
  @(a) with(a, iTolTau, -Inf),              bi,                 'tolTau must be a finite number'
};
for i = 1:size(cases, 1)
  args = cases{i, 1}(good);
  expectError(args, 1, cases{i, 2}, cases{i, 3}, i);
end
% more than nine results asked for
expectError(good, 10, 'quorvane:nargout', 'at most 9', size(cases, 1) + 1);

% the plug-in still works, with the caller's floating-point mode
[~, ~, ~, ~, ~, ~, ~, status] = quorvane(good{:});
qvAssert(status == 1, 'a good call after the errors has status %g', status);
% a negative tolerance makes its test impossible: the solve runs to the limit
args = with(with(good, iTolGap, -1), iMax, 4);
[~, ~, ~, ~, ~, ~, iter, status] = quorvane(args{:});
qvAssert(iter == 4 && status == 0, 'negative tolGap: iter %g, status %g', iter, status);
qvAssert(realmin / 4 ~= 0, 'realmin/4 is 0 after a good call: flush-to-zero left on');
end

function a = with(a, i, v)
a{i} = v;
end

function a = withAt(a, i, j, v)
a{i}(j) = v;
end

function expectError(args, nout, id, text, row)
caught = false;
try
  out = cell(1, nout);
  [out{:}] = quorvane(args{:});
catch err
  caught = true;
  qvAssert(strcmp(err.identifier, id), 'case %d: identifier %s, expected %s (message: %s)', ...
           row, err.identifier, id, err.message);
  qvAssert(~isempty(strfind(err.message, text)), 'case %d: message "%s" does not say "%s"', ...
           row, err.message, text);
end
qvAssert(caught, 'case %d: no error (expected %s, "%s")', row, id, text);
qvAssert(realmin / 4 ~= 0, 'case %d: realmin/4 is 0 after the error: flush-to-zero left on', row);
end
