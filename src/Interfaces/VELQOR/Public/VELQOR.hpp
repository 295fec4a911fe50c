#pragma once
// The connectivity library's C++ interface: the client runtime and the public
// handles over it, with the value types they use. An application makes one
// environment over the runtime, connections from the environment and
// statements from a connection:
//
//   VELQOR::VELQOR_Environment environment(*VELQOR::GetClientRuntime());
//   VELQOR::VELQOR_Connection* connection = environment.createConnection();
//
// Every handle answers a VELQOR_Retcode (or null) and keeps what went wrong
// in its error(). Calls on one connection and its statements hold that
// connection's lock; cancel and abort are meant for another thread.

#include "Interfaces/Foundation/Encoding/VELQOR_StringEncodingType.hpp"
#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_BatchPreparedStatement.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_ClientInfo.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_ConnectProperties.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_Connection.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_Environment.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_ErrorHndl.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_Itab.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_LOB.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_ParameterMetaData.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_PreparedStatement.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_Profile.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_ResultSet.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_ResultSetMetaData.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_RowSet.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_Statement.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_WorkloadReplayContext.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_XidList.hpp"
#include "Interfaces/VELQOR/Transport/VELQOR_ClientRuntime.hpp"
#include "Interfaces/VELQOR/Values/VELQOR_HostType.hpp"
#include "Interfaces/VELQOR/Values/VELQOR_ProfileCountValues.hpp"
#include "Interfaces/VELQOR/Values/VELQOR_SQLType.hpp"
