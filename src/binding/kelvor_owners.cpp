/*
 * The owners of native memory. A .Call can end in an R error at almost
 * any R call, and R unwinds by longjmp: memory that must outlive such a
 * call belongs to an external pointer, made before the memory it will own
 * so that nothing is ever held by a bare pointer while R can raise.
 *
 * A finalizer alone would keep the memory of a failed call until R's next
 * garbage collection, which native allocations do not bring about: a loop
 * of failing calls on big inputs would grow without bound. So the work of
 * a call runs under kelvor_unwind_protect, which releases its owners as R
 * unwinds through it (an error, an interrupt, a restart) as well as when
 * the work returns. The finalizers remain for what nothing released; the
 * owners of one call's work, which hold nothing before it starts and are
 * always released by it, go without, as each finalizer is a weak
 * reference that costs every call and every garbage collection.
 *
 * The kind of memory an owner holds is its pointer's tag, so that one
 * release serves every owner. Releasing clears the pointer: releasing
 * twice is harmless.
 */
#include "kelvor.h"

#include <cstdlib>

namespace {

enum owner_kind { KIND_STREAM, KIND_DOC, KIND_TEXT, KIND_LEASE, KIND_READER, KIND_COUNT };

/* Symbols live as long as the session: installed once. */
SEXP kind_tag(owner_kind kind) {
    static const char *const names[KIND_COUNT] = {"kelvor_stream", "kelvor_doc", "kelvor_text",
                                                  "kelvor_reader_lease", "kelvor_reader"};
    static SEXP tags[KIND_COUNT];
    if (tags[kind] == NULL) tags[kind] = Rf_install(names[kind]);
    return tags[kind];
}

/* The session's reader: an external pointer kept from R's garbage
 * collector for the whole session and freed when the shared library is
 * unloaded (kelvor_reader_unload), or with the process. It has no
 * finalizer: one would outlive the library's code after an unload, and R
 * runs finalizers at exit. Only R's main thread parses, one call at a time,
 * so a flag tells whether a parse has it; a parse started while another
 * has it (from a condition handler) reads on its own. */
SEXP session_reader = NULL;
bool session_reader_lent = false;

void release(SEXP pointer) {
    if (pointer == NULL || TYPEOF(pointer) != EXTPTRSXP) return;
    void *memory = R_ExternalPtrAddr(pointer);
    if (memory == NULL) return;
    R_ClearExternalPtr(pointer);
    SEXP tag = R_ExternalPtrTag(pointer);
    if (tag == kind_tag(KIND_STREAM)) {
        plinx_stream_free((plinx_stream *)memory); /* nothing for the reader's streams */
    } else if (tag == kind_tag(KIND_LEASE)) {
        plinx_reader_reset((plinx_doc_reader *)memory);
        session_reader_lent = false;
    } else if (tag == kind_tag(KIND_READER)) {
        plinx_reader_free((plinx_doc_reader *)memory);
    } else if (tag == kind_tag(KIND_DOC)) {
        plinx_free((plinx_doc *)memory);
    } else {
        free(memory);
    }
}

void finalizer(SEXP pointer) { release(pointer); }

/* An external pointer owning `memory` (may be null: set later with
 * R_SetExternalPtrAddr); the caller protects it. */
SEXP new_owner(owner_kind kind, void *memory) {
    SEXP pointer = PROTECT(R_MakeExternalPtr(memory, kind_tag(kind), R_NilValue));
    R_RegisterCFinalizerEx(pointer, finalizer, TRUE);
    UNPROTECT(1);
    return pointer;
}

SEXP call_owner(owner_kind kind) { return R_MakeExternalPtr(NULL, kind_tag(kind), R_NilValue); }

struct owner_list {
    const SEXP *owners;
    int count;
};

/* Called by R_UnwindProtect both after a normal return and while R
 * unwinds through it; R goes on unwinding afterwards by itself. */
void release_all(void *data, Rboolean jump) {
    (void)jump;
    const owner_list *list = (const owner_list *)data;
    for (int i = 0; i < list->count; i++) release(list->owners[i]);
}

} // namespace

extern "C" SEXP kelvor_stream_own(plinx_stream *stream) { return new_owner(KIND_STREAM, stream); }

extern "C" void kelvor_stream_release(SEXP pointer) { release(pointer); }

extern "C" SEXP kelvor_text_owner(void) { return new_owner(KIND_TEXT, NULL); }

extern "C" SEXP kelvor_doc_owner(void) { return new_owner(KIND_DOC, NULL); }

extern "C" void kelvor_release(SEXP pointer) { release(pointer); }

extern "C" void kelvor_reader_unload(void) {
    if (session_reader == NULL) return;
    release(session_reader);
    R_ReleaseObject(session_reader);
    session_reader = NULL;
    session_reader_lent = false;
}

extern "C" SEXP kelvor_call_stream_owner(void) { return call_owner(KIND_STREAM); }

extern "C" SEXP kelvor_call_text_owner(void) { return call_owner(KIND_TEXT); }

extern "C" SEXP kelvor_call_doc_owner(void) { return call_owner(KIND_DOC); }

extern "C" SEXP kelvor_reader_lease(void) { return call_owner(KIND_LEASE); }

extern "C" plinx_doc_reader *kelvor_reader_borrow(SEXP lease) {
    if (session_reader_lent) return NULL;
    if (session_reader == NULL) {
        SEXP pointer = PROTECT(R_MakeExternalPtr(NULL, kind_tag(KIND_READER), R_NilValue));
        R_PreserveObject(pointer);
        UNPROTECT(1);
        session_reader = pointer;
    }
    plinx_doc_reader *reader = (plinx_doc_reader *)R_ExternalPtrAddr(session_reader);
    if (reader == NULL) {
        reader = plinx_reader_new();
        if (reader == NULL) return NULL;
        R_SetExternalPtrAddr(session_reader, reader);
    }
    R_SetExternalPtrAddr(lease, reader);
    session_reader_lent = true;
    return reader;
}

extern "C" SEXP kelvor_unwind_protect(SEXP (*body)(void *), void *data, const SEXP *owners,
                                      int count) {
    owner_list list = {owners, count};
    SEXP cont = PROTECT(R_MakeUnwindCont());
    SEXP result = R_UnwindProtect(body, data, release_all, &list, cont);
    UNPROTECT(1);
    return result;
}
