/* Strings (first cut: plain heap storage; the full representation replaces it). */
#include "pb/base/pb_string.h"

#include <string.h>

#include "pb/sys/pb_int.h"
#include "pb/sys/pb_mem.h"

namespace {

void stringFree(pbObj *obj)
{
    pbString *s = (pbString *)obj;
    if (s->chars != s->inlineChars) pbMemFree(s->chars);
}

PB_INT stringCompare(pbObj *a, pbObj *b)
{
    pbString *x = (pbString *)a, *y = (pbString *)b;
    PB_INT n = pbIntMin(x->length, y->length);
    for (PB_INT i = 0; i < n; i++) {
        PB_CHAR cx = x->chars[x->fspace + i], cy = y->chars[y->fspace + i];
        if (cx != cy) return cx < cy ? -1 : 1;
    }
    return x->length < y->length ? -1 : x->length > y->length ? 1 : 0;
}

pbString *stringToString(pbObj *obj) { return (pbString *)pbObjRetain(obj); }

pbString *stringNew(PB_INT capacity)
{
    pbString *s = (pbString *)pb___ObjCreate(sizeof(pbString), &pb___sort_PB_STRING);
    s->length = 0;
    s->fspace = 0;
    if (capacity <= 64) {
        s->chars = s->inlineChars;
        s->bspace = 64;
    } else {
        s->chars = (PB_CHAR *)pbMemAllocN(capacity, sizeof(PB_CHAR));
        s->bspace = capacity;
    }
    return s;
}

void stringReserve(pbString **pbs, PB_INT more)
{
    pbString *s = *pbs;
    if (PB___RETAIN_COUNT_VALUE(s->obj.retainCount) > 1 || s->bspace < more) {
        PB_INT need = s->length + more;
        pbString *n = stringNew(need + need / 2 + 16);
        pbMemCopyN(n->chars, s->chars + s->fspace, s->length, sizeof(PB_CHAR));
        n->length = s->length;
        n->bspace -= s->length;
        pbObjRelease(&s->obj);
        *pbs = n;
    }
}

}  // namespace

PB_TYPE_DEFINE(pb, PB_STRING, pbString, pbString, stringFree, stringCompare, stringToString)

extern "C" {

void pb___StringStartup(void) {}
void pb___StringShutdown(void) {}

pbString *pbStringCreate(void) { return stringNew(0); }

pbString *pbStringCreateFromCharsCopy(const PB_CHAR *chars, PB_INT length)
{
    PB_ASSERT(length >= 0);
    pbString *s = stringNew(length);
    pbStringAppendChars(&s, chars, length);
    return s;
}

pbString *pbStringCreateFromCstr(const char *text, PB_INT length)
{
    pbString *s = stringNew(0);
    pbStringAppendCstr(&s, text, length);
    return s;
}

PB_INT pbStringLength(pbString *pbs)
{
    PB_ASSERT(pbs);
    return pbs->length;
}

const PB_CHAR *pbStringBacking(pbString *pbs)
{
    PB_ASSERT(pbs);
    return pbs->chars + pbs->fspace;
}

PB_CHAR pbStringCharAt(pbString *pbs, PB_INT idx)
{
    PB_ASSERT(pbs);
    PB_ASSERT(idx >= 0 && idx < pbs->length);
    return pbs->chars[pbs->fspace + idx];
}

void pbStringAppendChars(pbString **pbs, const PB_CHAR *chars, PB_INT length)
{
    PB_ASSERT(pbs && *pbs);
    PB_ASSERT(length >= 0);
    if (length == 0) return;
    stringReserve(pbs, length);
    pbString *s = *pbs;
    pbMemCopyN(s->chars + s->fspace + s->length, chars, length, sizeof(PB_CHAR));
    s->length += length;
    s->bspace -= length;
}

void pbStringAppend(pbString **pbs, pbString *src)
{
    PB_ASSERT(src);
    pbObjRetain(&src->obj);
    pbStringAppendChars(pbs, pbStringBacking(src), src->length);
    pbObjRelease(&src->obj);
}

void pbStringAppendCstr(pbString **pbs, const char *text, PB_INT length)
{
    PB_ASSERT(length >= -1);
    if (length < 0) length = (PB_INT)strlen(text);
    const unsigned char *p = (const unsigned char *)text;
    for (PB_INT i = 0; i < length;) {
        PB_CHAR c = p[i++];
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (more) c &= 0x3F >> more;
        for (; more && i < length; more--) c = c << 6 | (p[i++] & 0x3F);
        pbStringAppendChars(pbs, &c, 1);
    }
}

PB_BOOL pbStringEqualsCstr(pbString *pbs, const char *text, PB_INT length)
{
    pbString *other = pbStringCreateFromCstr(text, length);
    PB_BOOL eq = pbObjCompare(&pbs->obj, &other->obj) == 0;
    pbObjRelease(&other->obj);
    return eq;
}

char *pbStringConvertToCstr(pbString *pbs, PB_BOOL addNul, PB_INT *length)
{
    PB_ASSERT(pbs);
    char *out = (char *)pbMemAlloc(pbs->length * 4 + 1);
    PB_INT n = 0;
    for (PB_INT i = 0; i < pbs->length; i++) {
        PB_CHAR c = pbStringCharAt(pbs, i);
        if (c < 0x80) out[n++] = (char)c;
        else if (c < 0x800) { out[n++] = (char)(0xC0 | c >> 6); out[n++] = (char)(0x80 | (c & 0x3F)); }
        else if (c < 0x10000) { out[n++] = (char)(0xE0 | c >> 12); out[n++] = (char)(0x80 | (c >> 6 & 0x3F)); out[n++] = (char)(0x80 | (c & 0x3F)); }
        else { out[n++] = (char)(0xF0 | c >> 18); out[n++] = (char)(0x80 | (c >> 12 & 0x3F)); out[n++] = (char)(0x80 | (c >> 6 & 0x3F)); out[n++] = (char)(0x80 | (c & 0x3F)); }
    }
    if (addNul) out[n++] = 0;
    if (length) *length = n;
    return out;
}

}  // extern "C"
