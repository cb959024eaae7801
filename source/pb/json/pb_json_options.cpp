/* JSON options: settings with default marks, copy on write, store and restore. */
#include "pb/json/pb_json_options.h"
#include "pb/json/pb_json_options_private.h"

#include <string.h>

#include "pb/base/pb_store.h"
#include "pb/base/pb_string.h"
#include "pb/charset/pb_charset.h"
#include "pb/charset/pb_charset_flags.h"
#include "pb/io/pb_nlf_flags.h"
#include "pb/json/pb_json_flags.h"
#include "pb/pb_private.h"
#include "pb/runtime/pb_ref.h"
#include "pb/unicode/pb_unicode_normal_form.h"
#include "pb/unicode/pb_unicode_normalizer.h"

PB_TYPE_CREATE_DECLARE(pbJsonOptions, pbJsonOptions)

namespace {

pbJsonOptions *builtIn = nullptr;

constexpr PB_INT kDefaultMaxDepth = 50;

void optionsFree(pbObj *obj)
{
    auto *o = (pbJsonOptions *)obj;
    if (o->encodeIndent) pbStringRelease(o->encodeIndent);
    o->encodeIndent = nullptr;
}

pbJsonOptions *edit(pbJsonOptions **opt)
{
    PB_ASSERT(opt);
    PB_ASSERT(*opt);
    pb::makePrivate(opt, pbJsonOptionsCreateFrom);
    return *opt;
}

pbJsonOptions *read(pbJsonOptions *opt)
{
    PB_ASSERT(opt);
    return opt;
}

void putText(pbStore **store, const char *key, pbString *text) { pbStoreSetValueCstr(store, key, -1, text); }

void putText(pbStore **store, const char *key, pb::Ref<pbString> text) { putText(store, key, text.get()); }

pb::Ref<pbString> textAt(pbStore *store, const char *key) { return pb::adopt(pbStoreValueCstr(store, key, -1)); }

}  // namespace

PB_TYPE_DEFINE(pb, PB_JSON_OPTIONS, pbJsonOptions, pbJsonOptions, optionsFree, nullptr, nullptr)

extern "C" {

void pb___JsonOptionsStartup(void)
{
    builtIn = pbJsonOptionsCreateObj();
    pbJsonOptionsSetFlagsDefault(&builtIn);
    pbJsonOptionsSetDecodeCharsetDefault(&builtIn);
    pbJsonOptionsSetDecodeCharsetFlagsDefault(&builtIn);
    pbJsonOptionsSetDecodeMaxDepthDefault(&builtIn);
    pbJsonOptionsSetDecodeNlfFlagsDefault(&builtIn);
    pbJsonOptionsSetDecodeUnicodeNormalFormDefault(&builtIn);
    pbJsonOptionsSetEncodeCharsetDefault(&builtIn);
    pbJsonOptionsSetEncodeCharsetFlagsDefault(&builtIn);
    pbJsonOptionsSetEncodeIndentDefault(&builtIn);
    pbJsonOptionsSetEncodeNlfFlagsDefault(&builtIn);
}

void pb___JsonOptionsShutdown(void) { pb::replace(&builtIn, nullptr); }

pbJsonOptions *pbJsonOptionsCreate(void)
{
    PB_ASSERT(builtIn);
    return pbJsonOptionsRetain(builtIn);
}

pbJsonOptions *pbJsonOptionsCreateFrom(pbJsonOptions *opt)
{
    PB_ASSERT(opt);
    pbJsonOptions *o = pbJsonOptionsCreateObj();
    memcpy((char *)o + sizeof(pbObj), (const char *)opt + sizeof(pbObj), sizeof(pbJsonOptions) - sizeof(pbObj));
    if (o->encodeIndent) pbStringRetain(o->encodeIndent);
    return o;
}

pbStore *pbJsonOptionsStore(pbJsonOptions *opt, PB_BOOL full)
{
    PB_ASSERT(opt);
    auto store = pb::adopt(pbStoreCreate());
    if (full || !opt->flagsDefault) putText(store.ptr(), "flags", pb::adopt(pbJsonFlagsToString(opt->flags)));
    if (full || !opt->decodeCharsetDefault)
        putText(store.ptr(), "decodeCharset", pb::adopt(pbCharsetToString(opt->decodeCharset)));
    if (full || !opt->decodeCharsetFlagsDefault)
        putText(store.ptr(), "decodeCharsetFlags", pb::adopt(pbCharsetFlagsToString(opt->decodeCharsetFlags)));
    if (full || !opt->decodeMaxDepthDefault)
        pbStoreSetValueIntCstr(store.ptr(), "decodeMaxDepth", -1, opt->decodeMaxDepth);
    if (full || !opt->decodeNlfFlagsDefault)
        putText(store.ptr(), "decodeNlfFlags", pb::adopt(pbNlfFlagsToString(opt->decodeNlfFlags)));
    if (full || !opt->decodeUnicodeNormalFormDefault)
        putText(store.ptr(), "decodeUnicodeNormalForm",
                pb::adopt(pbUnicodeNormalFormToString(opt->decodeUnicodeNormalForm)));
    if (full || !opt->encodeCharsetDefault)
        putText(store.ptr(), "encodeCharset", pb::adopt(pbCharsetToString(opt->encodeCharset)));
    if (full || !opt->encodeCharsetFlagsDefault)
        putText(store.ptr(), "encodeCharsetFlags", pb::adopt(pbCharsetFlagsToString(opt->encodeCharsetFlags)));
    if (full || !opt->encodeIndentDefault) putText(store.ptr(), "encodeIndent", opt->encodeIndent);
    if (full || !opt->encodeNlfFlagsDefault)
        putText(store.ptr(), "encodeNlfFlags", pb::adopt(pbNlfFlagsToString(opt->encodeNlfFlags)));
    return store.release();
}

pbJsonOptions *pbJsonOptionsRestore(pbStore *store)
{
    PB_ASSERT(store);
    auto opt = pb::adopt(pbJsonOptionsCreate());
    if (auto text = textAt(store, "flags")) pbJsonOptionsSetFlags(opt.ptr(), pbJsonFlagsFromString(text.get()));
    if (auto text = textAt(store, "decodeCharset")) {
        const PB_INT charset = pbCharsetFromString(text.get());
        if (PB_CHARSET_OK( charset )) pbJsonOptionsSetDecodeCharset(opt.ptr(), charset);
    }
    if (auto text = textAt(store, "decodeCharsetFlags"))
        pbJsonOptionsSetDecodeCharsetFlags(opt.ptr(), pbCharsetFlagsFromString(text.get()));
    PB_INT depth;
    if (pbStoreValueIntCstr(store, &depth, "decodeMaxDepth", -1) && depth >= 1)
        pbJsonOptionsSetDecodeMaxDepth(opt.ptr(), depth);
    if (auto text = textAt(store, "decodeNlfFlags"))
        pbJsonOptionsSetDecodeNlfFlags(opt.ptr(), pbNlfFlagsFromString(text.get()));
    if (auto text = textAt(store, "decodeUnicodeNormalForm")) {
        const PB_INT nf = pbUnicodeNormalFormFromString(text.get());
        if (PB_UNICODE_NORMAL_FORM_OK( nf )) pbJsonOptionsSetDecodeUnicodeNormalForm(opt.ptr(), nf);
    }
    if (auto text = textAt(store, "encodeCharset")) {
        const PB_INT charset = pbCharsetFromString(text.get());
        if (PB_CHARSET_OK( charset )) pbJsonOptionsSetEncodeCharset(opt.ptr(), charset);
    }
    if (auto text = textAt(store, "encodeCharsetFlags"))
        pbJsonOptionsSetEncodeCharsetFlags(opt.ptr(), pbCharsetFlagsFromString(text.get()));
    if (auto text = textAt(store, "encodeIndent")) pbJsonOptionsSetEncodeIndent(opt.ptr(), text.get());
    if (auto text = textAt(store, "encodeNlfFlags"))
        pbJsonOptionsSetEncodeNlfFlags(opt.ptr(), pbNlfFlagsFromString(text.get()));
    return opt.release();
}

PB_INT pbJsonOptionsFlags(pbJsonOptions *opt) { return read(opt)->flags; }

void pbJsonOptionsSetFlags(pbJsonOptions **opt, PB_INT flags)
{
    pbJsonOptions *o = edit(opt);
    o->flags = pbJsonFlagsNormalize(flags);
    o->flagsDefault = PB_FALSE;
}

PB_BOOL pbJsonOptionsFlagsDefault(pbJsonOptions *opt) { return read(opt)->flagsDefault; }

void pbJsonOptionsSetFlagsDefault(pbJsonOptions **opt)
{
    pbJsonOptions *o = edit(opt);
    o->flags = 0;
    o->flagsDefault = PB_TRUE;
}

PB_INT pbJsonOptionsDecodeCharset(pbJsonOptions *opt) { return read(opt)->decodeCharset; }

void pbJsonOptionsSetDecodeCharset(pbJsonOptions **opt, PB_INT charset)
{
    PB_ASSERT(PB_CHARSET_OK( charset ));
    pbJsonOptions *o = edit(opt);
    o->decodeCharset = charset;
    o->decodeCharsetDefault = PB_FALSE;
}

PB_BOOL pbJsonOptionsDecodeCharsetDefault(pbJsonOptions *opt) { return read(opt)->decodeCharsetDefault; }

void pbJsonOptionsSetDecodeCharsetDefault(pbJsonOptions **opt)
{
    pbJsonOptions *o = edit(opt);
    o->decodeCharset = PB_CHARSET_UTF_8;
    o->decodeCharsetDefault = PB_TRUE;
}

PB_INT pbJsonOptionsDecodeCharsetFlags(pbJsonOptions *opt) { return read(opt)->decodeCharsetFlags; }

void pbJsonOptionsSetDecodeCharsetFlags(pbJsonOptions **opt, PB_INT flags)
{
    pbJsonOptions *o = edit(opt);
    o->decodeCharsetFlags = pbCharsetFlagsNormalize(flags);
    o->decodeCharsetFlagsDefault = PB_FALSE;
}

PB_BOOL pbJsonOptionsDecodeCharsetFlagsDefault(pbJsonOptions *opt) { return read(opt)->decodeCharsetFlagsDefault; }

void pbJsonOptionsSetDecodeCharsetFlagsDefault(pbJsonOptions **opt)
{
    pbJsonOptions *o = edit(opt);
    o->decodeCharsetFlags = PB_CHARSET_FLAG_ABORT_ON_INVALID_CHARACTER;
    o->decodeCharsetFlagsDefault = PB_TRUE;
}

PB_INT pbJsonOptionsDecodeMaxDepth(pbJsonOptions *opt) { return read(opt)->decodeMaxDepth; }

void pbJsonOptionsSetDecodeMaxDepth(pbJsonOptions **opt, PB_INT maxDepth)
{
    PB_ASSERT(maxDepth > 0);
    pbJsonOptions *o = edit(opt);
    o->decodeMaxDepth = maxDepth;
    o->decodeMaxDepthDefault = PB_FALSE;
}

PB_BOOL pbJsonOptionsDecodeMaxDepthDefault(pbJsonOptions *opt) { return read(opt)->decodeMaxDepthDefault; }

void pbJsonOptionsSetDecodeMaxDepthDefault(pbJsonOptions **opt)
{
    pbJsonOptions *o = edit(opt);
    o->decodeMaxDepth = kDefaultMaxDepth;
    o->decodeMaxDepthDefault = PB_TRUE;
}

PB_INT pbJsonOptionsDecodeNlfFlags(pbJsonOptions *opt) { return read(opt)->decodeNlfFlags; }

void pbJsonOptionsSetDecodeNlfFlags(pbJsonOptions **opt, PB_INT flags)
{
    pbJsonOptions *o = edit(opt);
    o->decodeNlfFlags = pbNlfFlagsNormalize(flags);
    o->decodeNlfFlagsDefault = PB_FALSE;
}

PB_BOOL pbJsonOptionsDecodeNlfFlagsDefault(pbJsonOptions *opt) { return read(opt)->decodeNlfFlagsDefault; }

void pbJsonOptionsSetDecodeNlfFlagsDefault(pbJsonOptions **opt)
{
    pbJsonOptions *o = edit(opt);
    o->decodeNlfFlags = PB_NLF_FLAGS_ALL;
    o->decodeNlfFlagsDefault = PB_TRUE;
}

PB_INT pbJsonOptionsDecodeUnicodeNormalForm(pbJsonOptions *opt) { return read(opt)->decodeUnicodeNormalForm; }

void pbJsonOptionsSetDecodeUnicodeNormalForm(pbJsonOptions **opt, PB_INT nf)
{
    PB_ASSERT(PB_UNICODE_NORMAL_FORM_OK( nf ));
    pbJsonOptions *o = edit(opt);
    o->decodeUnicodeNormalForm = nf;
    o->decodeUnicodeNormalFormDefault = PB_FALSE;
}

PB_BOOL pbJsonOptionsDecodeUnicodeNormalFormDefault(pbJsonOptions *opt) { return read(opt)->decodeUnicodeNormalFormDefault; }

void pbJsonOptionsSetDecodeUnicodeNormalFormDefault(pbJsonOptions **opt)
{
    pbJsonOptions *o = edit(opt);
    o->decodeUnicodeNormalForm = PB_UNICODE_NORMAL_FORM_C;
    o->decodeUnicodeNormalFormDefault = PB_TRUE;
}

PB_INT pbJsonOptionsEncodeCharset(pbJsonOptions *opt) { return read(opt)->encodeCharset; }

void pbJsonOptionsSetEncodeCharset(pbJsonOptions **opt, PB_INT charset)
{
    PB_ASSERT(PB_CHARSET_OK( charset ));
    pbJsonOptions *o = edit(opt);
    o->encodeCharset = charset;
    o->encodeCharsetDefault = PB_FALSE;
}

PB_BOOL pbJsonOptionsEncodeCharsetDefault(pbJsonOptions *opt) { return read(opt)->encodeCharsetDefault; }

void pbJsonOptionsSetEncodeCharsetDefault(pbJsonOptions **opt)
{
    pbJsonOptions *o = edit(opt);
    o->encodeCharset = PB_CHARSET_UTF_8;
    o->encodeCharsetDefault = PB_TRUE;
}

PB_INT pbJsonOptionsEncodeCharsetFlags(pbJsonOptions *opt) { return read(opt)->encodeCharsetFlags; }

void pbJsonOptionsSetEncodeCharsetFlags(pbJsonOptions **opt, PB_INT flags)
{
    pbJsonOptions *o = edit(opt);
    o->encodeCharsetFlags = pbCharsetFlagsNormalize(flags);
    o->encodeCharsetFlagsDefault = PB_FALSE;
}

PB_BOOL pbJsonOptionsEncodeCharsetFlagsDefault(pbJsonOptions *opt) { return read(opt)->encodeCharsetFlagsDefault; }

void pbJsonOptionsSetEncodeCharsetFlagsDefault(pbJsonOptions **opt)
{
    pbJsonOptions *o = edit(opt);
    o->encodeCharsetFlags = 0;
    o->encodeCharsetFlagsDefault = PB_TRUE;
}

pbString *pbJsonOptionsEncodeIndent(pbJsonOptions *opt) { return pbStringRetain(read(opt)->encodeIndent); }

void pbJsonOptionsSetEncodeIndent(pbJsonOptions **opt, pbString *indent)
{
    PB_ASSERT(indent);
    pbJsonOptions *o = edit(opt);
    pbStringRetain(indent);
    pb::replace(&o->encodeIndent, indent);
    o->encodeIndentDefault = PB_FALSE;
}

PB_BOOL pbJsonOptionsEncodeIndentDefault(pbJsonOptions *opt) { return read(opt)->encodeIndentDefault; }

void pbJsonOptionsSetEncodeIndentDefault(pbJsonOptions **opt)
{
    pbJsonOptions *o = edit(opt);
    pb::replace(&o->encodeIndent, pbStringCreateFromCstr("\t", 1));
    o->encodeIndentDefault = PB_TRUE;
}

PB_INT pbJsonOptionsEncodeNlfFlags(pbJsonOptions *opt) { return read(opt)->encodeNlfFlags; }

void pbJsonOptionsSetEncodeNlfFlags(pbJsonOptions **opt, PB_INT flags)
{
    pbJsonOptions *o = edit(opt);
    o->encodeNlfFlags = pbNlfFlagsNormalize(flags);
    o->encodeNlfFlagsDefault = PB_FALSE;
}

PB_BOOL pbJsonOptionsEncodeNlfFlagsDefault(pbJsonOptions *opt) { return read(opt)->encodeNlfFlagsDefault; }

void pbJsonOptionsSetEncodeNlfFlagsDefault(pbJsonOptions **opt)
{
    pbJsonOptions *o = edit(opt);
    o->encodeNlfFlags = PB_NLF_FLAG_LF;
    o->encodeNlfFlagsDefault = PB_TRUE;
}

}  // extern "C"
