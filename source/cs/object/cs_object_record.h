/* Object records: the value that binds a configured object to its name in the object table, with
   the per-object settings of the configuration. Setters copy a shared record first, so a record
   the table holds never changes. */
#pragma once

#include "pb/runtime/pb_sort.h"

PB_EXTERN_C_BEGIN

typedef struct pbString pbString;
typedef struct pbStore pbStore;
typedef struct trAnchor trAnchor;
typedef struct trStream trStream;
typedef struct csObjectRecord csObjectRecord;

/* Visible, not protected, no trace mark, no comment, empty meta data. Aborts unless the name is ok
   and the object is given. */
csObjectRecord *csObjectRecordCreate(pbString *name, pbObj *object);
csObjectRecord *csObjectRecordCreateWithRandomName(pbObj *object);
csObjectRecord *csObjectRecordCreateFrom(csObjectRecord *source);

/* A name that can key the object under "objects" in a configuration store (a store address). */
PB_BOOL csObjectRecordNameOk(pbString *name);
/* The text of a new identifier: 32 upper-case hexadecimal digits. */
pbString *csObjectRecordNameRandom(void);

pbString *csObjectRecordName(csObjectRecord *rec);
pbObj *csObjectRecordObject(csObjectRecord *rec);
pbSort *csObjectRecordObjectSort(csObjectRecord *rec);
PB_BOOL csObjectRecordVisible(csObjectRecord *rec);
PB_BOOL csObjectRecordProtected(csObjectRecord *rec);
PB_BOOL csObjectRecordTrMark(csObjectRecord *rec);
pbString *csObjectRecordComment(csObjectRecord *rec);
PB_BOOL csObjectRecordHasComment(csObjectRecord *rec);
pbStore *csObjectRecordMetaData(csObjectRecord *rec);

void csObjectRecordSetName(csObjectRecord **rec, pbString *name);
void csObjectRecordSetNameRandom(csObjectRecord **rec);
void csObjectRecordSetObject(csObjectRecord **rec, pbObj *object);
void csObjectRecordSetVisible(csObjectRecord **rec, PB_BOOL visible);
void csObjectRecordSetProtected(csObjectRecord **rec, PB_BOOL prot);
void csObjectRecordSetTrMark(csObjectRecord **rec, PB_BOOL trMark);
void csObjectRecordSetComment(csObjectRecord **rec, pbString *comment);
void csObjectRecordDelComment(csObjectRecord **rec);
void csObjectRecordSetMetaData(csObjectRecord **rec, pbStore *metaData);

PB_EXTERN_C_END

PB_TYPE_DECLARE(cs, CS_OBJECT_RECORD, csObjectRecord, csObjectRecord);
