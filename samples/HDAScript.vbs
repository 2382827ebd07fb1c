' Quenvale.TarvixHDAScript from VBScript: connect to the sample historian, list its namespace,
' read raw and processed history, insert a value and an annotation, read them back and search
' the event messages. Run with:  cscript //nologo HDAScript.vbs
' The sample historian reads its history from the file that TVXHDASIM_HISTORY names (and its
' events from TVXHDASIM_EVENTS); the item and times below match the example files of the README.
Option Explicit

Dim hda, browser, nsType, errors, leaves, leaf
Set hda = CreateObject("Quenvale.TarvixHDAScript")
hda.Connect "Quenvale.TarvixHDASim"
WScript.Echo "Connected: " & hda.HistorianStatusString & " (" & hda.HistorianVendorInfo & ")"

' The namespace, flat.
Set browser = hda.CreateBrowser(0, Empty, Empty, Empty, nsType, errors)
Set leaves = browser.GetEnum(3)
WScript.Echo "Items (" & leaves.Count & "):"
For Each leaf In leaves
  WScript.Echo "  " & leaf
Next

' Plain VBScript arrays (from 0) and variables: the script object takes them as they are.
Dim handles, k
hda.GetItemHandles 1, Array("Line1.Conveyor.Speed"), Array(1), handles, errors
If errors(1) <> 0 Then
  WScript.Echo "Line1.Conveyor.Speed: " & hda.GetErrorString(errors(1))
  WScript.Quit 1
End If

Dim startTime, endTime, data, values, stamps, qualities
startTime = DateSerial(2026, 3, 29)
endTime = DateSerial(2026, 3, 29) + TimeSerial(0, 1, 0)
hda.SyncRead.ReadRaw startTime, endTime, 0, 0, 0, 1, handles, data, errors
data(1).UnpackData values, stamps, qualities
WScript.Echo "Raw values:"
For k = 1 To UBound(values)
  WScript.Echo "  " & stamps(k) & "  " & values(k) & "  quality " & qualities(k)
Next

' Processed: the average (aggregate 3) of each 30 seconds; times may be text in the local format.
hda.SyncRead.ReadProcessed CStr(startTime), CStr(endTime), "30S", 0, 1, handles, Array(3), data, errors
data(1).UnpackData values, stamps, qualities
WScript.Echo "Averages of 30 s:"
For k = 1 To UBound(values)
  WScript.Echo "  " & stamps(k) & "  " & values(k)
Next

' Insert a value and an annotation, and read both back.
Dim at, users, times
at = startTime + TimeSerial(0, 0, 30)
hda.SyncUpdate.Insert 1, handles, Array(at), Array(2.5), Array(192), errors
WScript.Echo "Insert: " & hda.GetErrorString(errors(1))
hda.SyncAnnotations.Insert 1, handles, Array(at), Array("Belt checked"), errors
WScript.Echo "Annotation: " & hda.GetErrorString(errors(1))
hda.SyncRead.ReadRaw startTime, endTime, 0, 0, 0, 1, handles, data, errors
data(1).UnpackData values, stamps, qualities
WScript.Echo "Raw values now: " & UBound(values) & ", the last " & values(UBound(values)) & " at " & stamps(UBound(stamps))
hda.SyncAnnotations.Read startTime, endTime, 1, handles, data, errors
data(1).UnpackAnnotation values, stamps, times, users
For k = 1 To UBound(values)
  WScript.Echo "  note at " & stamps(k) & ": " & values(k) & " (by " & users(k) & ")"
Next

' Event messages of severity 500 or more.
Dim count, events
hda.EventSearch.SearchRead startTime, startTime + 1, 0, 1, Array(3), Array(500), Array(0), errors, count, events
WScript.Echo "Events: " & count
For k = 1 To count
  WScript.Echo "  " & events(k).Time & "  " & events(k).Source & ": " & events(k).Message
Next

' A mistake is explained by the error's description.
On Error Resume Next
hda.SyncUpdate.Insert 1, handles, Array("no date"), Array(1), Array(192), errors
WScript.Echo "A bad timestamp: " & Err.Description
On Error GoTo 0

hda.Disconnect
WScript.Echo "Sample finished."
