/*
 * Interrupts and time limits during long calls.
 *
 * The binding's own walks (the conversion of a parsed stream, the build
 * of a document from an R value) run under kelvor_unwind_protect, so they
 * simply call R_CheckUserInterrupt now and then: if R unwinds, the owners
 * free the native memory on the way.
 *
 * The YAML reader is library code: R must never unwind through it. It asks
 * kelvor_keep_going every so many tokens instead, and the question has to
 * be put to R without letting R jump:
 *
 * - A pending interrupt (Ctrl-C, or a front end's stop button) is
 *   deferred, not taken: interrupts are suspended while R processes its
 *   events, as R's own BEGIN_SUSPEND_INTERRUPTS does, so R only notes it
 *   as pending. Taking it inside R_ToplevelExec or a tryCatch would swallow
 *   it, and R has no call to raise a caught interrupt again as one. The
 *   reader then stops cleanly, the binding frees what it holds, and
 *   kelvor_raise_deferred lets R_CheckUserInterrupt deliver the still
 *   pending interrupt through R's own path, with its handlers, its
 *   "resume" restart and its jump to the top level.
 * - R's event processing also enforces setTimeLimit(), by raising an
 *   ordinary error.
 *   That error is caught as a condition object and kept, and
 *   kelvor_raise_deferred signals the same object again with stop() once
 *   nothing native is left.
 */
#include "kelvor.h"

/* R_interrupts_suspended and R_interrupts_pending, the flags behind R's
 * BEGIN_SUSPEND_INTERRUPTS, are declared for packages here. */
#include <R_ext/GraphicsEngine.h>

namespace {

/* R_CheckUserInterrupt does nothing at all while interrupts are
 * suspended, so the events and time limits are processed directly. */
SEXP process_events(void *data) {
    (void)data;
    R_ProcessEvents();
    return R_NilValue;
}

SEXP keep_condition(SEXP condition, void *data) {
    (void)data;
    return condition;
}

} // namespace

extern "C" SEXP kelvor_interrupt_holder(void) { return Rf_allocVector(VECSXP, 1); }

extern "C" bool kelvor_keep_going(void *holder) {
    Rboolean suspended = R_interrupts_suspended;
    R_interrupts_suspended = TRUE;
    SEXP caught = R_tryCatchError(process_events, NULL, keep_condition, NULL);
    R_interrupts_suspended = suspended;
    if (caught != R_NilValue) {
        SET_VECTOR_ELT((SEXP)holder, 0, caught);
        return false;
    }
    /* an interrupt the caller had suspended already waits for the caller */
    return !(R_interrupts_pending && !suspended);
}

extern "C" bool kelvor_raise_deferred(SEXP holder) {
    SEXP condition = VECTOR_ELT(holder, 0);
    if (condition != R_NilValue) {
        SEXP call = PROTECT(Rf_lang2(Rf_install("stop"), condition));
        SET_VECTOR_ELT(holder, 0, R_NilValue);
        Rf_eval(call, R_BaseEnv);
        UNPROTECT(1);
    }
    if (!R_interrupts_pending || R_interrupts_suspended) return false;
    R_CheckUserInterrupt();
    return true;
}
