// Exported error functions of a connection. The readers take only the error
// state's own mutex and leave the state as it is.

#include "Interfaces/kintar/impl/Connection.hpp"
#include "Interfaces/kintar/impl/Handles.hpp"

extern "C" {

KINTAR_API int32_t kintar_error(kintar_connection* connection, char* buffer, size_t buffer_size) {
  return connection != nullptr ? connection->errors.copyMessage(buffer, buffer_size) : 0;
}

KINTAR_API size_t kintar_error_length(kintar_connection* connection) {
  return connection != nullptr ? connection->errors.messageLength() : 0;
}

KINTAR_API size_t kintar_sqlstate(kintar_connection* connection, char* buffer, size_t buffer_size) {
  return connection != nullptr ? connection->errors.copySqlState(buffer, buffer_size) : 0;
}

KINTAR_API void kintar_clear_error(kintar_connection* connection) {
  if (connection != nullptr) connection->errors.clear();
}

KINTAR_API int kintar_register_warning_callback(kintar_connection* connection, kintar_warning_callback callback,
                                                void* user_data) {
  if (connection == nullptr) return 0;
  connection->errors.registerWarningCallback(callback, user_data);
  return 1;
}

}  // extern "C"
