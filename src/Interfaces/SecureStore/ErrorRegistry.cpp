/*
 * Defines the errors that the store wrapper and the profile path code throw, together with those
 * for command-line arguments and one for password retrieval. Each definition ties a component and
 * a symbolic name to a number and a message text. The throwing code fetches a definition through
 * an accessor made of component, two underscores and name, builds an exception from it, and
 * streams in the arguments that replace the parts between dollar signs.
 */
#include "Interfaces/SecureStore/ErrorRegistry.hpp"

// The name between dollar signs is the contract with the throwing code: msgarg_text must be given
// the same name, here "call", while the return code is passed through msgarg_sysrc. The same holds
// further down for "dir", "loc", "reason", "msg" and the pair "storepath" and "useident". Renaming
// one in a text without changing its raise leaves that argument without its place. A new
// definition needs a number of its own, since the number identifies the error to whoever reads the
// message.
MION_DEFINE_ERROR(SecureStore, ERR_SECSTORE_SYSTEM_CALL_FAILED, 91001,
                  "System call '$call$' failed, rc=$sysrc$:$sysmsg$")
MION_DEFINE_ERROR(SecureStore, ERR_SECSTORE_DIRECTORY_UNAVAILABLE, 91002,
                  "File $dir$ exists and is not a directory, cannot read or store profile data")
MION_DEFINE_ERROR(SecureStore, ERR_SECSTORE_INVALID_KEY, 91003, "Invalid secure store key")
MION_DEFINE_ERROR(SecureStore, ERR_SECSTORE_GETAPI_INITIALIZATION_FAILED, 91004,
                  "API initialization failed for read access of secure store")
MION_DEFINE_ERROR(SecureStore, ERR_SECSTORE_SECURESTORE_CALL_FAILED, 91005, "Secure store call failed: $msg$")
MION_DEFINE_ERROR(SecureStore, ERR_SECSTORE_MUST_BE_ADMIN, 91006, "Administrative privileges required")
MION_DEFINE_ERROR(SecureStore, ERR_SECSTORE_USE_SUDO_FOR_IMPERSONATION, 91007,
                  "Impersonation not supported, use sudo on this platform")
MION_DEFINE_ERROR(SecureStore, ERR_SECSTORE_RNG_FAILED, 91008, "Random number generator failed")
MION_DEFINE_ERROR(SecureStore, ERR_SECSTORE_INTERNAL_FAILED_ADVANCING_LMT, 91010,
                  "Failed to advance last modified time of the secure store file")
MION_DEFINE_ERROR(SecureStore, ERR_SECSTORE_SYSTEM_CALL_FAILED_REQ_PRIV, 91011,
                  "System call '$call$' failed, rc=$sysrc$: $sysmsg$. Required privilege: $priv$")
MION_DEFINE_ERROR(SecureStore, ERR_SECSTORE_MULTIPLE_OVERRIDING_ENV_VARS_SET, 91012,
                  "Both the environment variable QDX_USE_STORE_PATH: $storepath$ and the environment variable "
                  "QDX_USE_IDENT: $useident$ cannot be set together.")
MION_DEFINE_ERROR(SecureStore, ERR_SECSTORE_STORE_PATH_DIRECTORY_DOES_NOT_EXIST, 91013,
                  "QDX_USE_STORE_PATH location does not exist: $loc$")
MION_DEFINE_ERROR(SecureStore, ERR_SECSTORE_LOCK, 91014, "Failed locking the secure store. Failure reason: $reason$")
MION_DEFINE_ERROR(SecureStore, ERR_SECSTORE_DIRECTORY_NOT_PRIVATE, 91015,
                  "Directory $dir$ is not owned by the current user or can be written by others, cannot read or "
                  "store profile data")
MION_DEFINE_ERROR(SecureStore, ERR_SECSTORE_USER_OPTION_NEEDS_VALUE, 91101, "Option -u needs an argument")
MION_DEFINE_ERROR(SecureStore, ERR_SECSTORE_UNKNOWN_COMMAND, 91104, "Unknown command $command$")
MION_DEFINE_ERROR(SecureStore, ERR_SECSTORE_KEY_MISSING, 91105, "Profile key missing for command $command$")
MION_DEFINE_ERROR(SecureStore, ERR_SECSTORE_ENV_MISSING, 91106,
                  "Connection environment argument missing for command $command$")
MION_DEFINE_ERROR(SecureStore, ERR_SECSTORE_USERNAME_MISSING, 91107, "Username argument missing for command $command$")
MION_DEFINE_ERROR(SecureStore, ERR_SECSTORE_TOO_MANY_ARGUMENTS, 91108, "Too many arguments for command $command$")
MION_DEFINE_ERROR(SecureStore, ERR_SECSTORE_HOST_OPTION_NEEDS_VALUE, 91111, "Option -H needs an argument")
MION_DEFINE_ERROR(SecureStore, ERR_SECSTORE_PASSWORD_MISSING, 91112,
                  "Password argument missing for command $command$ in non-interactive mode")
MION_DEFINE_ERROR(SecureStore, ERR_SECSTORE_DIR_MISSING, 91114, "Store directory missing for command $command$")
MION_DEFINE_ERROR(GetPassword, ERR_GETPASSWD_SYSTEM_CALL_FAILED, 91201,
                  "System call '$call$' failed, rc=$sysrc$:$sysmsg$")
