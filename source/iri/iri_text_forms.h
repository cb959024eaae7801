/* Generates the Cstr (UTF-8) and Wcstr (wide) variants of a function whose last argument is a
   pbString: each builds the string from the text and calls the pbString form.
     IRI___TEXT_FORMS_DECLARE(PB_BOOL, iriFileNameOk, ())
     IRI___TEXT_FORMS_DEFINE(void, iriFileNameSet, (pbString **iri), (iri))
   The leading parameters and arguments are given in parentheses, empty when there are none. */
#pragma once

#include "pb/base/pb_string.h"

#define IRI___LEAD(...) __VA_ARGS__ __VA_OPT__(, )

#define IRI___TEXT_FORMS_DECLARE(Ret, name, params)                                                \
    Ret name##Cstr(IRI___LEAD params const char *text, PB_INT length);                            \
    Ret name##Wcstr(IRI___LEAD params const PB_CHAR *text, PB_INT length);

#ifdef __cplusplus
#include "pb/runtime/pb_ref.h"

#define IRI___TEXT_FORMS_DEFINE(Ret, name, params, args)                                           \
    Ret name##Cstr(IRI___LEAD params const char *text, PB_INT length)                             \
    {                                                                                              \
        pb::Ref<pbString> value = pb::adopt(pbStringCreateFromCstr(text, length));                 \
        return name(IRI___LEAD args value.get());                                                  \
    }                                                                                              \
    Ret name##Wcstr(IRI___LEAD params const PB_CHAR *text, PB_INT length)                         \
    {                                                                                              \
        pb::Ref<pbString> value = pb::adopt(pbStringCreateFromWcstr(text, length));                \
        return name(IRI___LEAD args value.get());                                                  \
    }
#endif
