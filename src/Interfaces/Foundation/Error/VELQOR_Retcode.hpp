// The answer of every method of the connectivity library's implementation
// classes. Part of the public interface: the values are fixed, and 99, 100
// and -10909 are deliberately apart from the rest.
#pragma once

enum VELQOR_Retcode : int {
  VELQOR_OK = 0,                   // success
  VELQOR_NOT_OK = 1,               // failure; the item's error object holds the details
  VELQOR_DATA_TRUNC = 2,           // data was truncated into the caller's buffer
  VELQOR_OVERFLOW = 3,             // numeric overflow
  VELQOR_SUCCESS_WITH_INFO = 4,    // success with a warning in the error object
  VELQOR_BUFFER_FULL = 5,          // the communication buffer is full
  VELQOR_NEED_DATA = 99,           // a data-at-execute parameter needs its data
  VELQOR_NO_DATA_FOUND = 100,      // no (more) rows or data
  VELQOR_INVALID_OBJECT = -10909,  // the call was made on an invalid (null) object reference
};
