/* Preloaded: no mutex can be initialised, as when the system runs out of
 * them while a program loads the library. */
#include <errno.h>
#include <pthread.h>

int pthread_mutex_init(pthread_mutex_t* mutex, const pthread_mutexattr_t* attributes) {
  (void)mutex;
  (void)attributes;
  return ENOMEM;
}
