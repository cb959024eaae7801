/* The binary trace format: one record per call, returned as a new buffer. One writer serves the three
   versions; the exported encoders (named by version date and record) are the tests' view of it, and
   the backend calls the writer with its own version. */
#pragma once

#include "pb/base/pb_buffer.h"
#include "pb/base/pb_identifier.h"
#include "pb/base/pb_string.h"
#include "pb/base/pb_time.h"
#include "pb/deprecated/pb_encoder.h"
#include "tr/tr_property_value.h"
#include "trio/base/trio_flags.h"
#include "trio/base/trio_version.h"

namespace trio::encode {

/* Each returns its record as a new buffer; with into, the record is encoded in that encoder
   (cleared first), so one encoder serves many records without being made anew for each. */
pbBuffer *header(trioVersion version, pbIdentifier *systemIdentifier, pbIdentifier *traceIdentifier, trioFlags flags,
                 pbEncoder *into = nullptr);
// The timestamp must not be negative, and utcOffset must lie within one day either way, -86400 to
// 86400 seconds. The time is written down to whole seconds.
pbBuffer *timeSync(trioVersion version, PB_INT timestamp, pbTime *utcTime, PB_INT utcOffset, pbEncoder *into = nullptr);
// Binds a stream index to its identifier and title, both required. The stream's other records
// carry only the index.
pbBuffer *streamStart(trioVersion version, PB_INT timestamp, PB_INT stream, pbIdentifier *identifier, pbString *title,
                      pbEncoder *into = nullptr);
// The shortest record: type byte, timestamp and stream index.
pbBuffer *streamEnd(trioVersion version, PB_INT timestamp, PB_INT stream, pbEncoder *into = nullptr);
// The value is encoded by the trace system in the same form for all versions; name and value must
// not be null.
pbBuffer *streamSetProperty(trioVersion version, PB_INT timestamp, PB_INT stream, pbString *name,
                            trPropertyValue *value, pbEncoder *into = nullptr);
// Takes the property by name only; the name must not be null.
pbBuffer *streamDelProperty(trioVersion version, PB_INT timestamp, PB_INT stream, pbString *name,
                            pbEncoder *into = nullptr);
// The payload may be null, the text may not.
pbBuffer *streamMessage(trioVersion version, PB_INT timestamp, PB_INT stream, pbBuffer *payload, pbString *text,
                        pbEncoder *into = nullptr);
/* linkFlags are written in version 20191112 only and not looked at before. */
pbBuffer *streamSetLink(trioVersion version, PB_INT timestamp, PB_INT sourceStream, pbString *sourceAnnotation,
                        PB_INT destinationStream, pbString *destinationAnnotation, PB_INT linkFlags,
                        pbEncoder *into = nullptr);
// The annotation must not be null, although streamSetLink allows null annotations.
pbBuffer *streamDelLink(trioVersion version, PB_INT timestamp, PB_INT stream, pbString *annotation,
                        pbEncoder *into = nullptr);
/* Null in version 20160816, which has no such record. */
pbBuffer *toolSpecificData(trioVersion version, pbString *toolIdentifier, pbString *function, pbBuffer *argument,
                           pbEncoder *into = nullptr);

}  // namespace trio::encode

// Plain C linkage for the exported encoders. They leave out the into parameter, so each call
// encodes in an encoder of its own, and the arguments are asserted by the writer functions they
// forward to.
PB_EXTERN_C_BEGIN

pbBuffer *trio___BackendEncode20160816Header(pbIdentifier *systemIdentifier, pbIdentifier *traceIdentifier,
                                             trioFlags flags);
// Type byte 0x21. The same ranges hold as for timeSync above.
pbBuffer *trio___BackendEncode20160816TimeSync(PB_INT timestamp, pbTime *utcTime, PB_INT utcOffset);
// In this version the identifier goes in as a buffer of ASCII digits.
pbBuffer *trio___BackendEncode20160816StreamStart(PB_INT timestamp, PB_INT stream, pbIdentifier *identifier,
                                                  pbString *title);
pbBuffer *trio___BackendEncode20160816StreamEnd(PB_INT timestamp, PB_INT stream);
pbBuffer *trio___BackendEncode20160816StreamSetProperty(PB_INT timestamp, PB_INT stream, pbString *name,
                                                        trPropertyValue *value);
pbBuffer *trio___BackendEncode20160816StreamDelProperty(PB_INT timestamp, PB_INT stream, pbString *name);
// A null payload is allowed here as in streamMessage.
pbBuffer *trio___BackendEncode20160816StreamMessage(PB_INT timestamp, PB_INT stream, pbBuffer *payload,
                                                    pbString *text);
// No link flags, as this version's record has no kind byte. Both annotations may be null.
pbBuffer *trio___BackendEncode20160816StreamSetLink(PB_INT timestamp, PB_INT sourceStream,
                                                    pbString *sourceAnnotation, PB_INT destinationStream,
                                                    pbString *destinationAnnotation);
// The last record of this version; it has no encoder for tool-specific data, for which the writer
// would return null.
pbBuffer *trio___BackendEncode20160816StreamDelLink(PB_INT timestamp, PB_INT stream, pbString *annotation);

// Type byte 0x30, which the header of version 20191112 shares; the date text inside the header
// tells the two apart.
pbBuffer *trio___BackendEncode20181004Header(pbIdentifier *systemIdentifier, pbIdentifier *traceIdentifier,
                                             trioFlags flags);
pbBuffer *trio___BackendEncode20181004TimeSync(PB_INT timestamp, pbTime *utcTime, PB_INT utcOffset);
// Here the identifier goes in as a string, not as a buffer.
pbBuffer *trio___BackendEncode20181004StreamStart(PB_INT timestamp, PB_INT stream, pbIdentifier *identifier,
                                                  pbString *title);
pbBuffer *trio___BackendEncode20181004StreamEnd(PB_INT timestamp, PB_INT stream);
pbBuffer *trio___BackendEncode20181004StreamSetProperty(PB_INT timestamp, PB_INT stream, pbString *name,
                                                        trPropertyValue *value);
pbBuffer *trio___BackendEncode20181004StreamDelProperty(PB_INT timestamp, PB_INT stream, pbString *name);
pbBuffer *trio___BackendEncode20181004StreamMessage(PB_INT timestamp, PB_INT stream, pbBuffer *payload,
                                                    pbString *text);
// As in 20160816 there are no link flags, although the type byte 0x37 is the same as in 20191112.
// A reader has to know the version from the header to tell whether a kind byte follows.
pbBuffer *trio___BackendEncode20181004StreamSetLink(PB_INT timestamp, PB_INT sourceStream,
                                                    pbString *sourceAnnotation, PB_INT destinationStream,
                                                    pbString *destinationAnnotation);
pbBuffer *trio___BackendEncode20181004StreamDelLink(PB_INT timestamp, PB_INT stream, pbString *annotation);
// The first version with this record. Both names must pass the camel case check, and the argument
// may be null.
pbBuffer *trio___BackendEncode20181004ToolSpecificData(pbString *toolIdentifier, pbString *function,
                                                       pbBuffer *argument);

// Reads the clock for one of its values, so repeated calls need not give equal bytes.
pbBuffer *trio___BackendEncode20191112Header(pbIdentifier *systemIdentifier, pbIdentifier *traceIdentifier,
                                             trioFlags flags);
pbBuffer *trio___BackendEncode20191112TimeSync(PB_INT timestamp, pbTime *utcTime, PB_INT utcOffset);
pbBuffer *trio___BackendEncode20191112StreamStart(PB_INT timestamp, PB_INT stream, pbIdentifier *identifier,
                                                  pbString *title);
// Gives the same bytes as the 20181004 encoder for the same arguments, as do the other event
// records of this version except the link.
pbBuffer *trio___BackendEncode20191112StreamEnd(PB_INT timestamp, PB_INT stream);
pbBuffer *trio___BackendEncode20191112StreamSetProperty(PB_INT timestamp, PB_INT stream, pbString *name,
                                                        trPropertyValue *value);
pbBuffer *trio___BackendEncode20191112StreamDelProperty(PB_INT timestamp, PB_INT stream, pbString *name);
pbBuffer *trio___BackendEncode20191112StreamMessage(PB_INT timestamp, PB_INT stream, pbBuffer *payload,
                                                    pbString *text);
// linkFlags must be valid for the trace system. They become one last byte: 1 gives 0, 2 gives 1
// and 4 gives 2.
pbBuffer *trio___BackendEncode20191112StreamSetLink(PB_INT timestamp, PB_INT sourceStream,
                                                    pbString *sourceAnnotation, PB_INT destinationStream,
                                                    pbString *destinationAnnotation, PB_INT linkFlags);
// Carries no link flags, even in this version: stream and annotation are enough to name the link.
pbBuffer *trio___BackendEncode20191112StreamDelLink(PB_INT timestamp, PB_INT stream, pbString *annotation);
// Type byte 0x39, the highest in use, with the same fields as in 20181004.
pbBuffer *trio___BackendEncode20191112ToolSpecificData(pbString *toolIdentifier, pbString *function,
                                                       pbBuffer *argument);

PB_EXTERN_C_END
