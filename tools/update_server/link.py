"""The network link the server plays between itself and every client, so that
tests and benches see what a user's network does: a delay before each answer
(the round trip a real network adds to every request) and caps on throughput,
per connection and for the whole server (token buckets).

Settings, all optional, none by default:

    delay       seconds before each answer to a file request (0 to 10)
    rate        bytes per second that one connection may send (0: no cap)
    total_rate  bytes per second that the whole server may send (0: no cap)

They come from the command line (--delay, --rate, --total-rate) or from
POST /__control/link, and apply to answers that begin after they are set.
Served files keep honouring ranges and faults: the link only paces bytes.
"""

import threading
import time

_KEYS = {"delay": (0.0, 10.0), "rate": (0, None), "total_rate": (0, None)}
# Paced bytes go out in slices of at most this, so a cap shows within an answer.
SLICE = 16 * 1024


def validate(given):
    """The settings of a JSON object, checked; raises ValueError."""
    if not isinstance(given, dict):
        raise ValueError("a link is a JSON object")
    unknown = set(given) - set(_KEYS)
    if unknown:
        raise ValueError("unknown link setting: %s" % ", ".join(sorted(unknown)))
    settings = {}
    for key, (lowest, highest) in _KEYS.items():
        if key not in given:
            continue
        value = given[key]
        if isinstance(value, bool) or not isinstance(value, (int, float)) or value < lowest or (
                highest is not None and value > highest):
            raise ValueError("%s must be a number from %s%s" % (key, lowest, "" if highest is None else " to %s" % highest))
        settings[key] = value
    return settings


class Link:
    def __init__(self, settings=None):
        self._lock = threading.Lock()
        self._settings = {"delay": 0, "rate": 0, "total_rate": 0}
        # When the server as a whole may send its next byte.
        self._total_free_at = 0.0
        if settings:
            self.set(settings)

    def set(self, settings):
        with self._lock:
            self._settings.update(validate(settings))

    def snapshot(self):
        with self._lock:
            return dict(self._settings)

    def connection(self):
        """A pacer for one answer's bytes, under the settings in force now."""
        return _Pacer(self, self.snapshot())

    def _reserve_total(self, size, total_rate):
        """When the server may send `size` more bytes; books them."""
        with self._lock:
            start = max(time.monotonic(), self._total_free_at)
            self._total_free_at = start + size / total_rate
            return start


class _Pacer:
    def __init__(self, link, settings):
        self._link = link
        self.delay = settings["delay"]
        self._rate = settings["rate"]
        self._total_rate = settings["total_rate"]
        self._started = None
        self._sent = 0

    @property
    def paces(self):
        return bool(self._rate or self._total_rate)

    def wait_to_answer(self, stopping):
        """The round trip: False when the server is ending meanwhile."""
        return not (self.delay and stopping.wait(self.delay))

    def before_sending(self, size, stopping):
        """Waits until `size` more bytes may go; False when the server is ending."""
        now = time.monotonic()
        if self._started is None:
            self._started = now
        ready = now
        if self._rate:
            ready = max(ready, self._started + self._sent / self._rate)
        if self._total_rate:
            ready = max(ready, self._link._reserve_total(size, self._total_rate))
        self._sent += size
        wait = ready - time.monotonic()
        return not (wait > 0 and stopping.wait(wait))
