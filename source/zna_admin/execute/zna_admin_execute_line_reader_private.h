/* The reading side of a command's output: bytes as they come from the pipe, decoded in the
   command's character set and cut into lines at its newline forms; every line complete after a
   read goes to the queue at once, so a caller sees a line while the command still runs. */
#pragma once

#include <stdint.h>

#include "pb/charset/pb_charset.h"
#include "pb/io/pb_nlf_flags.h"
#include "zna_admin/execute/zna_admin_execute_line_queue_private.h"

PB_EXTERN_C_BEGIN

typedef struct znaAdmin___ExecuteLineReader znaAdmin___ExecuteLineReader;

znaAdmin___ExecuteLineReader *znaAdmin___ExecuteLineReaderCreate(pbCharset charset, pbCharsetFlags charsetFlags,
                                                                 pbNlfFlags nlfFlags);
/* Where the next read goes, perhaps the queue's own room; *size gets how much fits there (at
   least one byte). The lines go to the same queue. */
uint8_t *znaAdmin___ExecuteLineReaderRoom(znaAdmin___ExecuteLineReader *reader, znaAdmin___ExecuteLineQueue *queue,
                                          PB_INT *size);
/* Takes count bytes read into the room and queues the lines they complete; false once the
   output cannot be decoded (the abort flag), after the lines before that, and the one it cuts,
   were queued. */
PB_BOOL znaAdmin___ExecuteLineReaderFeed(znaAdmin___ExecuteLineReader *reader, PB_INT count,
                                        znaAdmin___ExecuteLineQueue *queue);
/* The end of the output: what was held back is decoded and the last line, if it has no
   newline, is queued too. */
void znaAdmin___ExecuteLineReaderFinish(znaAdmin___ExecuteLineReader *reader, znaAdmin___ExecuteLineQueue *queue);

PB_EXTERN_C_END

PB_TYPE_DECLARE(zna_admin, ZNA_ADMIN___EXECUTE_LINE_READER, znaAdmin___ExecuteLineReader,
                znaAdmin___ExecuteLineReader);
