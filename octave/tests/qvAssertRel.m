function qvAssertRel(got, want, rel, what)
% |got - want| <= rel * max(1, |want|).
err = abs(got - want) / max(1, abs(want));
if ~(err <= rel)
  error('qvtest:failed', '%s: %.12g, reference %.12g (relative error %.3g > %.3g)', ...
        what, got, want, err, rel);
end
end
