' What TVXHDAAuto does, shown against the sample historian (or any HDA server), through the
' script object Quenvale.TarvixHDAScript (a client of TVXHDAAuto made for script hosts):
'
'   cscript //nologo demo.vbs [ProgID [Node]]
'
' ProgID defaults to the sample historian, Quenvale.TarvixHDASim (in this process;
' Quenvale.TarvixHDASim.Service is the same historian as a local server); Node names the machine
' the historian runs on (left out: this machine). TVXHDAAuto.dll, TVXHDAScript.dll and the
' historian must be registered (register.cmd, or regsvr32 each DLL).
'
' The demo reads the first item it finds in the namespace (the sample historian's
' Plant.Boiler.Temperature, or Line1.Conveyor.Speed of the example file samples/plant.csv) in the
' day from the first value the historian holds for it, so that it shows history whatever the
' time zone (whole days from a stored time exist in every zone).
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

Dim hda
Set hda = CreateObject("Quenvale.TarvixHDAScript")
WScript.Echo "Created the script object Quenvale.TarvixHDAScript."

If node = "" Then
  hda.Connect progId
  WScript.Echo "Connected to " & progId & " on this machine."
Else
  hda.Connect progId, node
  WScript.Echo "Connected to " & progId & " on " & node & "."
End If

Dim status
status = hda.HistorianStatus
WScript.Echo ""
WScript.Echo "Historian status"
WScript.Echo "  Status        : " & status & " (" & StatusName(status) & ")"
WScript.Echo "  Started at    : " & hda.HistorianStartTime & " (local time)"
WScript.Echo "  Current time  : " & hda.HistorianCurrentTime & " (local time)"
WScript.Echo "  Version       : " & hda.HistorianMajorVersion & "." & hda.HistorianMinorVersion & _
             ", build " & hda.HistorianBuildNumber
WScript.Echo "  Status text   : " & hda.HistorianStatusString
WScript.Echo "  Vendor        : " & hda.HistorianVendorInfo
WScript.Echo ""

' The catalogues: every array the script object returns is an array of Variants from 1.
Dim count, ids, names, descriptions, types, k
hda.GetItemAttributes count, ids, names, descriptions, types
WScript.Echo "Item attributes : " & count
For k = 1 To count
  WScript.Echo "  " & ids(k) & "  " & names(k)
Next
hda.GetAggregates count, ids, names, descriptions
WScript.Echo "Aggregates      : " & count
For k = 1 To count
  WScript.Echo "  " & ids(k) & "  " & names(k)
Next
WScript.Echo ""

' Browsing: the whole namespace, flat (browse type 3), and the first branch level (type 1).
Dim browser, nsType, errors, leaves, leaf, itemId, preferred
Set browser = hda.CreateBrowser(0, Empty, Empty, Empty, nsType, errors)
Set leaves = browser.GetEnum(1)
WScript.Echo "Branches at the top (" & leaves.Count & "):"
For Each leaf In leaves
  WScript.Echo "  " & leaf
Next
Set leaves = browser.GetEnum(3)
WScript.Echo "Items           : " & leaves.Count
itemId = ""
For Each leaf In leaves
  If itemId = "" Then itemId = leaf
  If leaf = "Plant.Boiler.Temperature" Or leaf = "Line1.Conveyor.Speed" Then preferred = leaf
Next
If preferred <> "" Then itemId = preferred
WScript.Echo "Reading         : " & itemId
WScript.Echo ""

Dim handles
hda.GetItemHandles 1, Array(itemId), Array(1), handles, errors
If errors(1) <> 0 Then
  WScript.Echo itemId & ": " & hda.GetErrorString(errors(1))
  WScript.Quit 1
End If

' The first stored value (NumValues 1 from long ago), then at most ten values of the day from it.
Dim data, values, stamps, qualities, first, last
hda.SyncRead.ReadRaw DateSerial(1990, 1, 1), Now, 1, 0, 0, 1, handles, data, errors
data(1).UnpackData values, stamps, qualities
first = stamps(1)
last = first + 1
WScript.Echo "Raw values from " & first & " (local time, at most 10):"
hda.SyncRead.ReadRaw first, last, 10, 0, 0, 1, handles, data, errors
data(1).UnpackData values, stamps, qualities
For k = 1 To UBound(values)
  WScript.Echo "  " & stamps(k) & "  " & values(k) & "  quality " & qualities(k)
Next

' Processed: the average (aggregate 3) of every six hours of that day.
hda.SyncRead.ReadProcessed first, last, "6H", 0, 1, handles, Array(3), data, errors
data(1).UnpackData values, stamps, qualities
WScript.Echo "Averages of 6 hours:"
For k = 1 To UBound(values)
  WScript.Echo "  " & stamps(k) & "  " & values(k) & "  quality " & qualities(k)
Next
WScript.Echo ""

' Event messages of severity 500 or more (filter 3, least severity) in the day from there.
Dim events
hda.EventSearch.SearchRead first, last, 5, 1, Array(3), Array(500), Array(0), errors, count, events
WScript.Echo "Events of severity 500 or more (at most 5): " & count
For k = 1 To count
  WScript.Echo "  " & events(k).Time & "  " & events(k).Source & ": " & events(k).Message
Next
WScript.Echo ""

hda.Disconnect
WScript.Echo "Disconnected."

' Without a connection the status cannot be read: the call fails with E_FAIL (&H80004005).
On Error Resume Next
status = hda.HistorianStatus
If Err.Number <> 0 Then
  WScript.Echo "HistorianStatus after Disconnect fails as it should: error &H" & Hex(Err.Number) & "."
Else
  WScript.Echo "HistorianStatus after Disconnect did not fail."
End If
On Error GoTo 0

Set hda = Nothing
WScript.Echo "Demo finished."
