/* TXT record data. */
#include "in/dns/in_dns_data_txt.h"

#include "in/in_private.h"
#include "pb/runtime/pb_ref.h"

// Keeps an ordered list of buffers in one reference-counted vector. Edits that bring in buffers
// check them first, then get an object the caller may change through privateBuffers and alter the
// vector in its field. Readers hand out references and leave the object as it is.
struct inDnsDataTxt {
    pbObj obj;
    pbVector *buffers;
};

namespace {

void txtFree(pbObj *obj)
{
    auto *txt = (inDnsDataTxt *)obj;
    pb::replace(&txt->buffers, nullptr);
}

/* The buffer vector of the caller's own object, for an editor. */
pbVector **privateBuffers(inDnsDataTxt **txt)
{
    // Gives the address of the field, not the vector, so that a vector call can store another
    // vector there.
    return &in::editable(txt, inDnsDataTxtCreateFrom)->buffers;
}

}  // namespace

PB_TYPE_DEFINE(in, IN_DNS_DATA_TXT, inDnsDataTxt, inDnsDataTxt, txtFree, nullptr, nullptr);

extern "C" {

inDnsDataTxt *inDnsDataTxtCreate(void)
{
    inDnsDataTxt *txt = inDnsDataTxtCreateObj();
    txt->buffers = pbVectorCreate();
    return txt;
}

inDnsDataTxt *inDnsDataTxtCreateFrom(inDnsDataTxt *source)
{
    PB_ASSERT(source);
    inDnsDataTxt *txt = inDnsDataTxtCreateObj();
    txt->buffers = pbVectorRetain(source->buffers);
    return txt;
}

PB_INT inDnsDataTxtBuffersLength(inDnsDataTxt *txt)
{
    PB_ASSERT(txt);
    return pbVectorLength(txt->buffers);
}

pbVector *inDnsDataTxtBuffersVector(inDnsDataTxt *txt)
{
    PB_ASSERT(txt);
    return pbVectorRetain(txt->buffers);
}

pbBuffer *inDnsDataTxtBufferAt(inDnsDataTxt *txt, PB_INT idx)
{
    PB_ASSERT(txt);
    // The caller owns the reference that pbVectorObjAt returns and must release it.
    return pbBufferFrom(pbVectorObjAt(txt->buffers, idx));
}

void inDnsDataTxtSetBufferAt(inDnsDataTxt **txt, PB_INT idx, pbBuffer *buf)
{
    PB_ASSERT(IN_DNS_DATA_TXT_BUFFER_OK( buf ));
    pbVectorSetObjAt(privateBuffers(txt), idx, pbBufferObj(buf));
}

void inDnsDataTxtInsertBuffer(inDnsDataTxt **txt, PB_INT idx, pbBuffer *buf)
{
    PB_ASSERT(IN_DNS_DATA_TXT_BUFFER_OK( buf ));
    pbVectorInsertObj(privateBuffers(txt), idx, pbBufferObj(buf));
}

void inDnsDataTxtPrependBuffer(inDnsDataTxt **txt, pbBuffer *buf) { inDnsDataTxtInsertBuffer(txt, 0, buf); }

void inDnsDataTxtAppendBuffer(inDnsDataTxt **txt, pbBuffer *buf)
{
    PB_ASSERT(txt);
    PB_ASSERT(*txt);
    // *txt is read before privateBuffers runs, hence the asserts. With two buffers the index is 2,
    // which also fits a copy, since that starts with the same list.
    inDnsDataTxtInsertBuffer(txt, pbVectorLength((*txt)->buffers), buf);
}

void inDnsDataTxtDelBufferAt(inDnsDataTxt **txt, PB_INT idx) { pbVectorDelAt(privateBuffers(txt), idx); }

void inDnsDataTxtSetBuffersVector(inDnsDataTxt **txt, pbVector *vec)
{
    PB_ASSERT(vec);
    // Must precede the loop, which treats each element as a buffer to measure it.
    PB_ASSERT(pbVectorContainsOnly( vec, pbBufferSort() ));
    for (PB_INT i = 0, n = pbVectorLength(vec); i < n; i++)
        PB_ASSERT(IN_DNS_DATA_TXT_BUFFER_OK( pbBufferFrom(pbVectorBacking(vec)[i]) ));
    // The new reference is taken before the old vector is dropped, so passing the object's own
    // vector works.
    pb::replace(privateBuffers(txt), pbVectorRetain(vec));
}

}  // extern "C"
