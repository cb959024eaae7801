/* Timers: one-shot, bound at creation to one target (a process to schedule, a barrier to
   unblock, an event to write, a signal to assert, an alert to set or a function to call). A timer
   fires once, after some milliseconds, at a monotonic timestamp or at a calendar time; it can be
   rescheduled and unscheduled at any time. The thread "PB_TIMER" serves all timers. */
#pragma once

#include "pb/base/pb_alert.h"
#include "pb/base/pb_barrier.h"
#include "pb/base/pb_event_queue.h"
#include "pb/base/pb_signal.h"
#include "pb/base/pb_time.h"
#include "pb/exec/pb_process.h"

PB_EXTERN_C_BEGIN

typedef struct pbTimer pbTimer;

pbTimer *pbTimerCreateWithProcess(pbProcess *prc);
pbTimer *pbTimerCreateWithBarrier(pbBarrier *barrier);
pbTimer *pbTimerCreateWithEventQueue(pbEventQueue *eq, pbObj *evt);
pbTimer *pbTimerCreateWithSignal(pbSignal *sig);
pbTimer *pbTimerCreateWithAlert(pbAlert *alert);
pbTimer *pbTimerCreateWithSignalFunc(pbSignalFunc sigf, pbObj *argument);

/* Fires milliseconds after pbTimestamp (inside a run: after the start of the run). */
void pbTimerSchedule(pbTimer *timer, PB_INT milliseconds);
/* Fires when the monotonic clock reaches timestamp. */
void pbTimerScheduleAt(pbTimer *timer, PB_INT timestamp);
/* Fires when the calendar time (UTC) reaches at. */
void pbTimerScheduleAtTime(pbTimer *timer, pbTime *at);
/* Scheduled, but never fires until rescheduled. */
void pbTimerScheduleInfinite(pbTimer *timer);
/* pbTimerSchedule, or pbTimerScheduleInfinite when the time lies beyond the clock's range (where
   pbTimerSchedule aborts): for intervals taken from stored settings. */
void pb___TimerScheduleOrInfinite(pbTimer *timer, PB_INT milliseconds);
/* Without the timer monitor; the table entry stays, inert, until its time. */
void pbTimerUnschedule(pbTimer *timer);
PB_BOOL pbTimerScheduled(pbTimer *timer);

/* Test hook: the calendar clock of the timer thread (null: the system's). */
typedef pbTime *(*pb___TimerDbgTimeNowFunc)(void);
/* Test hook: called with the timer thread's next wait in milliseconds (-1: until woken). */
typedef void (*pb___TimerDbgWaitFunc)(PB_INT millisec);

PB_EXTERN_C_END

PB_TYPE_DECLARE(pb, PB_TIMER, pbTimer, pbTimer);
