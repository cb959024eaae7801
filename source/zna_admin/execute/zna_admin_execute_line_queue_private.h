/* The queue of output lines a command, or a function following commands, holds until its caller
   takes them: oldest first, with the alert set while a line waits. */
#pragma once

#include "pb/base/pb_alert.h"
#include "pb/base/pb_string.h"

PB_EXTERN_C_BEGIN

typedef struct znaAdmin___ExecuteLineQueue znaAdmin___ExecuteLineQueue;

znaAdmin___ExecuteLineQueue *znaAdmin___ExecuteLineQueueCreate(void);
void znaAdmin___ExecuteLineQueueAppend(znaAdmin___ExecuteLineQueue *queue, pbString *line);
/* Appends count lines under one lock: line i is lengths[i] code points (valid ones) at starts[i]. */
void znaAdmin___ExecuteLineQueueAppendChars(znaAdmin___ExecuteLineQueue *queue, const PB_CHAR *const *starts,
                                           const PB_INT *lengths, PB_INT count);
/* The same for lines of code points below U+0100 given one a byte. */
void znaAdmin___ExecuteLineQueueAppendLatin1(znaAdmin___ExecuteLineQueue *queue, const uint8_t *const *starts,
                                            const PB_INT *lengths, PB_INT count);
/* Bytes the appender reads in place, at the end of the last block: its held bytes (the line
   begun) are at the result, moved to a new block if fewer than want bytes would follow them, and
   *size gets the room there, those bytes included. The room stays the appender's until it appends
   lines in any way; one that appends them otherwise first takes its bytes out of the room. */
uint8_t *znaAdmin___ExecuteLineQueuePlace(znaAdmin___ExecuteLineQueue *queue, PB_INT held, PB_INT want,
                                         PB_INT *size);
/* Appends count lines of code points below U+0100 that are at the start of the room, one a byte,
   line i lengths[i] bytes followed by skips[i] (up to 2) that belong to no line. */
void znaAdmin___ExecuteLineQueueAppendPlaced(znaAdmin___ExecuteLineQueue *queue, const PB_INT *lengths,
                                            const PB_INT *skips, PB_INT count);
/* The oldest line (the caller's reference), or null when none waits. */
pbString *znaAdmin___ExecuteLineQueueTake(znaAdmin___ExecuteLineQueue *queue);
pbAlert *znaAdmin___ExecuteLineQueueAlert(znaAdmin___ExecuteLineQueue *queue);

PB_EXTERN_C_END

PB_TYPE_DECLARE(zna_admin, ZNA_ADMIN___EXECUTE_LINE_QUEUE, znaAdmin___ExecuteLineQueue, znaAdmin___ExecuteLineQueue);
