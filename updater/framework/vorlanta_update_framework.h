/*
 * The interface between vorlanta-updater and an update framework.
 *
 * An update framework is a shared library named VUF_LIBRARY_FILE_NAME that exports one C
 * function, VUF_ENTRY_SYMBOL, returning its function table. The updater loads it at run time
 * from the folder "Frameworks" beside the folder that holds the updater's executable.
 *
 * Threads. The updater's own work all happens on its main thread: it calls every function of
 * the framework table, and every `call`, `retain` and `release` of the framework's callables,
 * there (one exception below). The framework may work on threads of its own, but it calls the
 * driver and the delegate on the main thread only, that is from inside a call that the
 * updater made (a function of the table, a callable, a task) or from a task it posted to the
 * main queue. VUFMainQueue.post and post_after may be called from any thread at any time, and
 * wake the main thread; the queue of tasks is the only thing the updater shares between
 * threads. Posted tasks run on the main thread one at a time, never at the same time as a
 * callback; tasks posted from one thread run in the order of posting.
 *
 * Callables (VUFChoiceReply, VUFAction, VUFPermissionReply) are reference-counted objects
 * owned by whoever made them. Each has a `call` function, an opaque `context`, and `retain`
 * and `release` functions that add and drop one reference:
 *   - A callable passed as an argument is borrowed for the duration of that call. A receiver
 *     that keeps it for later calls `retain` first and `release` once when it lets go.
 *   - `retain` may be NULL: the callable is then not counted, and must stay valid until
 *     destroy_updater has returned. The updater keeps such a callable without counting and
 *     never calls its `release` (no reference was added that it could drop). `release` may be
 *     NULL too; a NULL `call` makes the callable do nothing.
 *   - A callable may be called any number of times while a reference is held; what repeated
 *     calls mean is up to its maker.
 *   - A task passed to VUFMainQueue.post or post_after is not borrowed: one reference passes
 *     to the queue, which calls it at most once and then releases it. A task still queued
 *     when the updater ends is released without being called; a task posted after that is
 *     released at once, on the thread that posts it, inside post (the one exception above).
 *     A posted task is released once whenever its `release` is non-NULL, whether or not it
 *     has a `retain`: the reference it carries was made by the framework, not the updater.
 *
 * Texts are NUL-terminated UTF-8 and are borrowed for the duration of the call that passes
 * them, in either direction, unless stated otherwise: the updater copies what it keeps, and a
 * framework must copy the texts it keeps too (the bundle paths and identifiers of
 * create_updater, the user agent).
 *
 * The end. The updater ends the process at the end of the cycle (from inside cycle_ended,
 * which never returns), one second after an accepted "cancel" (from a task of its own), when
 * the updater object does not start, and when one of its entry points fails (below). On each
 * of these ways out, in this order:
 *   1. From now on every callback of the driver and the delegate is ignored: nothing is
 *      written, no callable passed is called or retained, a decision answers false, and
 *      cycle_ended returns without effect. So a framework may still call back during and after
 *      destroy_updater, as one whose objects outlive their release might.
 *   2. destroy_updater is called, once, on the main thread; the contexts of the driver, the
 *      delegate and the main queue stay valid during and after it. When the process leaves
 *      from inside cycle_ended, the framework's frames that called it are still on the stack:
 *      destroy_updater must not wait for them (they never resume). It should stop and join the
 *      framework's threads; tasks they post meanwhile are released in step 3.
 *   3. The updater releases every callable it retained, releases every task still queued
 *      (without calling it), and, when it leaves from inside a task (cycle_ended called from
 *      one), releases that task too, while its call is still on the stack.
 *   4. The process exits with exit(); the framework library stays loaded until then, so its
 *      releases above and its own destructors at exit still find its code.
 *
 * Failures. Every function the framework calls (the driver, delegate and main queue tables)
 * is noexcept: no exception reaches the framework. A callback that cannot do its work (memory
 * runs out) ends the process with status 1 by the steps above; a post or post_after that
 * cannot queue its task ends the process with status 1 at once, on the thread that posted.
 * A framework must not let an exception out of its own functions, callables or tasks either:
 * one that reaches the main queue ends the process with status 1 at once.
 */
#ifndef VORLANTA_UPDATE_FRAMEWORK_H
#define VORLANTA_UPDATE_FRAMEWORK_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VUF_ABI_VERSION 1u
#define VUF_ENTRY_SYMBOL "vuf_framework_entry"
#if defined(__APPLE__)
#define VUF_LIBRARY_FILE_NAME "libVorlantaUpdateFramework.dylib"
#else
#define VUF_LIBRARY_FILE_NAME "libVorlantaUpdateFramework.so"
#endif

/* The kind of check passed to accepts_update and cycle_ended. */
#define VUF_CHECK_USER_INITIATED 1

/* The update state stage that marks an update as already downloaded and prepared. */
#define VUF_STAGE_PREPARED 2

/* Choice values understood by a VUFChoiceReply. */
#define VUF_CHOICE_DISMISS 0 /* give up the update that is ready to install */
#define VUF_CHOICE_INSTALL 1 /* download the offered update, or install the ready one */
#define VUF_CHOICE_SKIP 2    /* put the update off for now */

/* The error code that marks "no update found": not a failure of the cycle. */
#define VUF_ERROR_NO_UPDATE 1001

typedef struct VUFUpdater VUFUpdater; /* opaque; made by create_updater */

typedef struct VUFError {
  int64_t code;
  const char *domain; /* never NULL in errors of the update cycle */
} VUFError;

/* An out-parameter for an error: `present` is false unless the callee sets it. `domain`
 * may be NULL (no domain); when set it must stay valid until the updater object is
 * destroyed. */
typedef struct VUFErrorOut {
  bool present;
  int64_t code;
  const char *domain;
} VUFErrorOut;

typedef struct VUFAction {
  void (*call)(void *context);
  void *context;
  void (*retain)(void *context);
  void (*release)(void *context);
} VUFAction;

typedef struct VUFChoiceReply {
  void (*call)(void *context, int64_t choice);
  void *context;
  void (*retain)(void *context);
  void (*release)(void *context);
} VUFChoiceReply;

typedef struct VUFPermissionAnswer {
  bool automatic_checks;
  bool send_system_profile;
} VUFPermissionAnswer;

typedef struct VUFPermissionReply {
  void (*call)(void *context, VUFPermissionAnswer answer);
  void *context;
  void (*retain)(void *context);
  void (*release)(void *context);
} VUFPermissionReply;

typedef struct VUFPermissionRequest {
  bool system_profile_offered; /* whether the framework would send a system profile */
} VUFPermissionRequest;

typedef struct VUFOfferedUpdate {
  bool information_only;
  bool major_upgrade;
  const char *display_version; /* NULL when absent */
  const char *version;
  uint64_t content_length;
  const char *installation_type; /* "application" for an application update */
} VUFOfferedUpdate;

typedef struct VUFUpdateState {
  int64_t stage; /* VUF_STAGE_PREPARED: downloaded and prepared, installable at once */
} VUFUpdateState;

typedef struct VUFBundle {
  const char *path;       /* absolute path of the bundle directory */
  const char *identifier; /* its CFBundleIdentifier */
} VUFBundle;

/* The updater's main queue. `context` stays valid until the process exits. Both functions
 * may be called from any thread; each takes over one reference to `task`. */
typedef struct VUFMainQueue {
  void *context;
  void (*post)(void *context, VUFAction task);
  void (*post_after)(void *context, uint64_t delay_nanoseconds, VUFAction task);
} VUFMainQueue;

/* The user-interface driver: the framework reports every step here instead of showing
 * windows, and hands over its questions as reply callables. */
typedef struct VUFUserDriver {
  void *context;
  void (*permission_asked)(void *context, const VUFPermissionRequest *request,
                           VUFPermissionReply reply);
  void (*check_started)(void *context, VUFAction cancel);
  void (*update_offered)(void *context, const VUFOfferedUpdate *update,
                         const VUFUpdateState *state, VUFChoiceReply reply);
  void (*notes_arrived)(void *context, const uint8_t *data, size_t length);
  void (*notes_failed)(void *context, const VUFError *error);
  void (*no_update)(void *context, const VUFError *error, VUFAction acknowledgement);
  void (*failure)(void *context, const VUFError *error, VUFAction acknowledgement);
  void (*download_begun)(void *context, VUFAction cancel);
  void (*download_size)(void *context, uint64_t expected_length);
  void (*download_bytes)(void *context, uint64_t length);
  void (*unpack_begun)(void *context);
  void (*unpack_progress)(void *context, double fraction);
  void (*install_ready)(void *context, VUFChoiceReply reply);
  void (*applying)(void *context, bool application_terminated, VUFAction retry_termination);
  void (*installed)(void *context, bool relaunched, VUFAction acknowledgement);
  void (*install_dismissed)(void *context);
} VUFUserDriver;

/* The delegate: the framework asks it for decisions. cycle_ended does not return (the
 * updater ends the process inside it, see "The end" above), except when it is ignored.
 * `error` of cycle_ended is NULL when the cycle ended without one. */
typedef struct VUFDelegate {
  void *context;
  bool (*wants_permission_prompt)(void *context, VUFUpdater *updater);
  bool (*wants_notes)(void *context, VUFUpdater *updater, const VUFOfferedUpdate *update);
  bool (*accepts_update)(void *context, VUFUpdater *updater, const VUFOfferedUpdate *update,
                         int64_t check_kind, VUFErrorOut *error);
  void (*cycle_ended)(void *context, VUFUpdater *updater, int64_t check_kind,
                      const VUFError *error);
} VUFDelegate;

/* The framework's function table, called on the main thread only. The updater copies the
 * structs passed to create_updater; their contexts stay valid until the process exits. */
typedef struct VUFFramework {
  uint32_t abi_version; /* VUF_ABI_VERSION */
  /* Returns NULL when no updater object can be made. */
  VUFUpdater *(*create_updater)(const VUFBundle *host_bundle, const VUFBundle *application_bundle,
                                const VUFUserDriver *user_driver, const VUFDelegate *delegate,
                                const VUFMainQueue *main_queue);
  void (*set_user_agent)(VUFUpdater *updater, const char *user_agent);
  /* Returns false when the updater object cannot start; it may then describe why in
   * `error` (left with present == false where it gives no error object). */
  bool (*start)(VUFUpdater *updater, VUFErrorOut *error);
  /* Begins a user-initiated check, which reports its start through check_started. */
  void (*check_for_updates)(VUFUpdater *updater);
  void (*destroy_updater)(VUFUpdater *updater);
} VUFFramework;

typedef const VUFFramework *(*VUFEntryFunction)(void);

#ifdef __cplusplus
}
#endif

#endif
