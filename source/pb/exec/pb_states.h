/* One shape for every state machine: a constant table of rows { state, traceName, run }, row i
   for state i, and the driver that steps it. A row's run does the state's work and returns the
   next state; returning its own state rests the machine until the next call of the driver. Each
   transition writes one trace line made of the rows' names, so a grep of the line lands on them. */
#pragma once

#include <cstddef>
#include <cstdio>

#include "pb/sys/pb_abort.h"

namespace pb::states {

template <class State, class Context>
struct Row {
    State state;
    const char *traceName;  // what trace lines name the state by, "[traceName()] ..."
    State (*run)(Context *context);
};

/* Receives each transition's line, at most kLineMax bytes with the terminating zero. */
template <class Context>
using Trace = void (*)(Context *context, const char *line);

inline constexpr std::size_t kLineMax = 256;

/* Every row in its place and complete: for a static_assert beside each table. */
template <class State, class Context, std::size_t N>
constexpr bool ordered(const Row<State, Context> (&rows)[N])
{
    for (std::size_t i = 0; i < N; i++) {
        if (static_cast<std::size_t>(rows[i].state) != i || !rows[i].traceName || !rows[i].run) return false;
    }
    return true;
}

/* A state outside the table, or a row out of its place, is a programming error. */
template <class State, class Context, std::size_t N>
const Row<State, Context> &rowOf(const Row<State, Context> (&rows)[N], State state)
{
    const auto index = static_cast<std::size_t>(state);
    if (index >= N || rows[index].state != state) PB_ABORT_MSG("state machine: no row for the state");
    return rows[index];
}

/* Steps *state until a state rests; the resting state. */
template <class State, class Context, std::size_t N>
State run(const Row<State, Context> (&rows)[N], Trace<Context> trace, Context *context, State *state)
{
    for (;;) {
        const Row<State, Context> &from = rowOf(rows, *state);
        const State next = from.run(context);
        if (next == *state) return next;
        const Row<State, Context> &to = rowOf(rows, next);
        char line[kLineMax];
        std::snprintf(line, sizeof line, "[%s()] next: %s", from.traceName, to.traceName);
        trace(context, line);
        *state = next;
    }
}

}  // namespace pb::states
