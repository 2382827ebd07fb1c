' What TVXHDAAuto does, shown against the sample historian (or any HDA server):
'
'   cscript //nologo demo.vbs [ProgID [Node]]
'
' ProgID defaults to the sample historian, Quenvale.TarvixHDASim; Node names the machine the
' historian runs on (left out: this machine). Both DLLs must be registered (regsvr32).
Option Explicit

Dim progId, node
progId = "Quenvale.TarvixHDASim"
node = ""
If WScript.Arguments.Count > 0 Then progId = WScript.Arguments(0)
If WScript.Arguments.Count > 1 Then node = WScript.Arguments(1)

Function StatusName(status)
  Select Case status
    Case 1: StatusName = "up"
    Case 2: StatusName = "down"
    Case 3: StatusName = "indeterminate"
    Case Else: StatusName = "unknown"
  End Select
End Function

Dim server
Set server = CreateObject("Quenvale.TarvixHDAAuto")
WScript.Echo "Created the Automation server Quenvale.TarvixHDAAuto."

If node = "" Then
  server.Connect progId
  WScript.Echo "Connected to " & progId & " on this machine."
Else
  server.Connect progId, node
  WScript.Echo "Connected to " & progId & " on " & node & "."
End If

Dim status
status = server.HistorianStatus
WScript.Echo ""
WScript.Echo "Historian status"
WScript.Echo "  Status        : " & status & " (" & StatusName(status) & ")"
WScript.Echo "  Started at    : " & server.HistorianStartTime & " (local time)"
WScript.Echo "  Current time  : " & server.HistorianCurrentTime & " (local time)"
WScript.Echo "  Version       : " & server.HistorianMajorVersion & "." & server.HistorianMinorVersion & _
             ", build " & server.HistorianBuildNumber
WScript.Echo "  Status text   : " & server.HistorianStatusString
WScript.Echo "  Vendor        : " & server.HistorianVendorInfo
WScript.Echo ""

' The catalogues come back as typed arrays: Wine's VBScript can only tell their types, but the
' counts are plain numbers. Reading history needs typed arrays going in (server handles,
' aggregate IDs), which a script cannot build: see samples/HDAHistory.bas for a VBA reader.
Dim count, ids, names, descriptions, types
On Error Resume Next
server.GetItemAttributes count, ids, names, descriptions, types
If Err.Number = 0 Then
  WScript.Echo "Item attributes : " & count & " (IDs as VarType " & VarType(ids) & ")"
Else
  WScript.Echo "Item attributes : not available (error &H" & Hex(Err.Number) & ")"
End If
Err.Clear
server.GetAggregates count, ids, names, descriptions
If Err.Number = 0 Then
  WScript.Echo "Aggregates      : " & count & " (names as VarType " & VarType(names) & ")"
Else
  WScript.Echo "Aggregates      : not available (error &H" & Hex(Err.Number) & ")"
End If
Err.Clear
On Error GoTo 0
WScript.Echo ""

server.Disconnect
WScript.Echo "Disconnected."

' Without a connection the status cannot be read: the call fails with E_FAIL (&H80004005).
On Error Resume Next
status = server.HistorianStatus
If Err.Number <> 0 Then
  WScript.Echo "HistorianStatus after Disconnect fails as it should: error &H" & Hex(Err.Number) & "."
Else
  WScript.Echo "HistorianStatus after Disconnect did not fail."
End If
On Error GoTo 0

Set server = Nothing
WScript.Echo "Demo finished."
