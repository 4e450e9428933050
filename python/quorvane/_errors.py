"""The exceptions quorvane raises. Each carries the identifier the MATLAB plug-in uses."""


class QuorvaneError(Exception):
    """Base of quorvane's exceptions; ``identifier`` names the kind of failure."""

    identifier = "quorvane:error"

    def __init__(self, message, identifier=None):
        super().__init__(message)
        if identifier is not None:
            self.identifier = identifier


class BadInputError(QuorvaneError, ValueError):
    """A call whose arguments are malformed (``quorvane:badInput`` and the front end's own)."""

    identifier = "quorvane:badInput"


class OutOfMemoryError(QuorvaneError, MemoryError):
    """The workspace of the solve could not be had (``quorvane:outOfMemory``)."""

    identifier = "quorvane:outOfMemory"
