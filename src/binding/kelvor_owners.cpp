/*
 * The owners of native memory. A .Call can end in an R error at almost
 * any R call, and R unwinds by longjmp: memory that must outlive such a
 * call belongs to an external pointer whose finalizer frees it, and is
 * released through the same pointer on the way out. Every owner is made
 * before the memory it will own, so nothing is ever held by a bare
 * pointer while R can raise. Finalizers clear their pointer, so releasing
 * twice is harmless.
 */
#include "kelvor.h"

#include <cstdlib>

static void kelvor_stream_finalizer(SEXP pointer) {
    plinx_stream *stream = (plinx_stream *)R_ExternalPtrAddr(pointer);
    if (stream == NULL) return;
    R_ClearExternalPtr(pointer);
    plinx_stream_free(stream);
}

extern "C" SEXP kelvor_stream_own(plinx_stream *stream) {
    SEXP pointer = PROTECT(R_MakeExternalPtr(stream, R_NilValue, R_NilValue));
    R_RegisterCFinalizerEx(pointer, kelvor_stream_finalizer, TRUE);
    UNPROTECT(1);
    return pointer;
}

extern "C" void kelvor_stream_release(SEXP pointer) {
    if (pointer == NULL || TYPEOF(pointer) != EXTPTRSXP) return;
    kelvor_stream_finalizer(pointer);
}

static void kelvor_text_finalizer(SEXP pointer) {
    void *text = R_ExternalPtrAddr(pointer);
    if (text == NULL) return;
    R_ClearExternalPtr(pointer);
    free(text);
}

static void kelvor_doc_finalizer(SEXP pointer) {
    plinx_doc *doc = (plinx_doc *)R_ExternalPtrAddr(pointer);
    if (doc == NULL) return;
    R_ClearExternalPtr(pointer);
    plinx_free(doc);
}

/* An external pointer that owns nothing yet; the caller protects it. */
static SEXP kelvor_new_owner(R_CFinalizer_t finalizer) {
    SEXP pointer = PROTECT(R_MakeExternalPtr(NULL, R_NilValue, R_NilValue));
    R_RegisterCFinalizerEx(pointer, finalizer, TRUE);
    UNPROTECT(1);
    return pointer;
}

extern "C" SEXP kelvor_text_owner(void) { return kelvor_new_owner(kelvor_text_finalizer); }

extern "C" void kelvor_text_release(SEXP pointer) { kelvor_text_finalizer(pointer); }

extern "C" SEXP kelvor_doc_owner(void) { return kelvor_new_owner(kelvor_doc_finalizer); }

extern "C" void kelvor_doc_release(SEXP pointer) { kelvor_doc_finalizer(pointer); }
