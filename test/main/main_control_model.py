#!/usr/bin/env python3
"""A model of the configuration write control, written from its description: a registry of
controls with one writer, one waiter and a busy mark, and the state each control reads.

Usage: main_control_model.py RUNS SEED
Writes, per seeded run of random operations over 1 to 6 controls, one line per operation:
    <op>\t<slot>\t<flags>\t<result>\t<version>\t<state of slot 0>...<state of slot 5>
op is create, release, lock, unlock or config; result is the lock's outcome (1 or 0, else -);
version is the configuration version since the start; a state is "-" for an empty slot. A run
ends with unlocks and releases that leave the registry empty.
"""
import random
import sys

WRITE, PREFERRED, OVERRIDE, TAKE = 1, 2, 4, 8
WAIT, ACTIVE, BUSY, OTHER, OTHER_PRIORITY = 1, 2, 4, 8, 16
FLAG_WORDS = [0, 1, 3, 5, 9, 11, 13]


def priority(flags):
    return flags & (PREFERRED | OVERRIDE)


class Registry:
    def __init__(self):
        self.tokens = {}  # token -> flags
        self.writer = None
        self.waiter = None
        self.busy = False

    def outranks(self, flags, token):
        other = self.tokens[token]
        if priority(flags) != priority(other):
            return priority(flags) > priority(other)
        return bool(flags & TAKE)

    def register(self, token, flags):
        assert token not in self.tokens
        self.tokens[token] = flags
        if not flags & WRITE:
            return
        if self.waiter is not None:
            if self.outranks(flags, self.waiter):
                self.waiter = token
        elif self.writer is None:
            self.writer = token
        elif self.outranks(flags, self.writer):
            if self.busy:
                self.waiter = token
            else:
                self.writer = token

    def unregister(self, token):
        del self.tokens[token]
        if self.waiter == token:
            self.waiter = None
        elif self.writer == token:
            assert self.waiter is None and not self.busy
            self.writer = None

    def state(self, token):
        flags = self.tokens[token]
        if self.waiter == token:
            return WAIT
        if self.writer == token:
            return ACTIVE | (BUSY if self.busy else 0)
        if (self.writer is None and self.waiter is None) or not flags & WRITE:
            return 0
        ahead = self.waiter if self.waiter is not None else self.writer
        return OTHER | (OTHER_PRIORITY if priority(self.tokens[ahead]) > priority(flags) else 0)

    def try_set_busy(self, token):
        if self.writer != token:
            return False
        assert not self.busy
        self.busy = True
        return True

    def clear_busy(self, token):
        assert self.writer == token and self.busy
        self.busy = False
        if self.waiter is not None:
            self.writer, self.waiter = self.waiter, None


def run(rng, out, version):
    registry = Registry()
    slots = [None] * 6  # (token, flags, locked)
    count = rng.randint(1, 6)
    next_token = [0]

    def emit(op, slot, flags, result):
        states = ["-" if s is None else str(registry.state(s[0])) for s in slots]
        out.append("\t".join([op, str(slot), str(flags), result, str(version[0])] + states))

    def release(i):
        registry.unregister(slots[i][0])
        slots[i] = None
        emit("release", i, 0, "-")

    def unlock(i):
        token, flags, _ = slots[i]
        registry.clear_busy(token)
        slots[i] = (token, flags, False)
        emit("unlock", i, 0, "-")

    for _ in range(rng.randint(1, 30)):
        i = rng.randrange(count)
        slot = slots[i]
        choice = rng.random()
        if slot is None:
            flags = rng.choice(FLAG_WORDS)
            next_token[0] += 1
            registry.register(next_token[0], flags)
            slots[i] = (next_token[0], flags, False)
            emit("create", i, flags, "-")
        elif slot[2]:
            if choice < 0.6:
                unlock(i)
            else:
                version[0] += 1
                emit("config", i, 0, "-")
        elif choice < 0.3:
            release(i)
        elif choice < 0.85:
            token, flags, _ = slot
            locked = registry.try_set_busy(token)
            slots[i] = (token, flags, locked)
            emit("lock", i, 0, "1" if locked else "0")
        else:
            version[0] += 1
            emit("config", i, 0, "-")
    for i in range(6):
        if slots[i] is not None and slots[i][2]:
            unlock(i)
    for i in range(6):
        if slots[i] is not None:
            release(i)
    out.append("end")


def main(argv):
    runs, seed = int(argv[1]), int(argv[2])
    version = [0]
    for n in range(runs):
        out = []
        run(random.Random(seed * 1000003 + n), out, version)
        sys.stdout.write("\n".join(out) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
