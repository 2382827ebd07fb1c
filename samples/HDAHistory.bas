Attribute VB_Name = "HDAHistory"
' TVXHDAAuto from a spreadsheet macro: reads raw and processed history into the active sheet.
'
' Import this module into a workbook (Visual Basic editor: File > Import File) and tick the type
' library in Tools > References, where it is listed as "Quenvale Tarvix HDA Automation 1.0 Type
' Library" (its name in code is OPCHDAAutomation). Register the package first (register.cmd, or
' register.cmd /user without administrator rights; a 32-bit Office needs the x86 package), then
' run ReadHistoryIntoSheet. Change PROG_ID, NODE and the
' item IDs for your historian; the defaults read the sample historian's demo plant.
'
' The reads take their arrays as typed arrays with lower bound 1 (Dim h(1 To n) As Long), passed
' by value into the Variant parameters; each item comes back as an IOPCHDA_DataDisp object whose
' UnpackData hands out values, local timestamps and qualities, again with lower bound 1.
Option Explicit

Private Const PROG_ID As String = "Quenvale.TarvixHDASim"
Private Const NODE As String = ""
Private Const ITEM_COUNT As Long = 2

Public Sub ReadHistoryIntoSheet()
    Dim server As OPCHDAAutomation.OPCHDAServer
    Dim reader As OPCHDAAutomation.IOPCHDA_SyncReadDisp
    On Error GoTo Failed

    Set server = New OPCHDAAutomation.OPCHDAServer
    If NODE = "" Then
        server.Connect PROG_ID
    Else
        server.Connect PROG_ID, NODE
    End If
    Set reader = server  ' the read sub-interface of the same server object

    ' Server handles for the items.
    Dim itemIds(1 To ITEM_COUNT) As String
    Dim clientHandles(1 To ITEM_COUNT) As Long
    Dim serverHandles() As Long
    Dim handleErrors() As Long
    itemIds(1) = "Plant.Boiler.Temperature"
    itemIds(2) = "Plant.Turbine.Power"
    clientHandles(1) = 1
    clientHandles(2) = 2
    server.GetItemHandles ITEM_COUNT, itemIds, clientHandles, serverHandles, handleErrors

    ' Raw values of the first six hours of the demo plant (times are local, as Excel shows them;
    ' a text such as "NOW-1D" is a time relative to the historian's clock).
    Dim startTime As Variant, endTime As Variant
    startTime = DateSerial(2026, 3, 1)
    endTime = startTime + TimeSerial(6, 0, 0)
    Dim data As Variant, errors As Variant
    reader.ReadRaw startTime, endTime, 0, 0, 0, ITEM_COUNT, serverHandles, data, errors

    ActiveSheet.Cells.Clear
    Dim column As Long
    column = 1
    Dim i As Long
    For i = 1 To ITEM_COUNT
        column = WriteItem(data(i), errors(i), itemIds(i) & " (raw)", column)
    Next i

    ' Hourly averages and maxima of the same items over the first day.
    Dim aggregates(1 To 2 * ITEM_COUNT) As Long
    Dim handles(1 To 2 * ITEM_COUNT) As Long
    For i = 1 To ITEM_COUNT
        handles(2 * i - 1) = serverHandles(i)
        aggregates(2 * i - 1) = 3   ' Average
        handles(2 * i) = serverHandles(i)
        aggregates(2 * i) = 10      ' Maximum
    Next i
    endTime = startTime + 1
    Dim interval As Variant
    interval = TimeSerial(1, 0, 0)  ' a DATE interval is a length: one hour
    reader.ReadProcessed startTime, endTime, interval, 0, 2 * ITEM_COUNT, handles, aggregates, data, errors
    For i = 1 To 2 * ITEM_COUNT
        column = WriteItem(data(i), errors(i), itemIds((i + 1) \ 2) & IIf(i Mod 2 = 1, " (average)", " (maximum)"), column)
    Next i

    Dim releaseErrors() As Long
    server.ReleaseItemHandles ITEM_COUNT, serverHandles, releaseErrors
    server.Disconnect
    ActiveSheet.Columns.AutoFit
    Exit Sub

Failed:
    MsgBox "Reading history failed: " & Err.Description & " (&H" & Hex(Err.Number) & ")", vbExclamation
End Sub

' Writes one item's values into three columns from `column` on; returns the next free column.
Private Function WriteItem(ByVal item As Variant, ByVal itemError As Long, ByVal title As String, _
                           ByVal column As Long) As Long
    With ActiveSheet
        .Cells(1, column).Value = title
        .Cells(2, column).Value = "Time"
        .Cells(2, column + 1).Value = "Value"
        .Cells(2, column + 2).Value = "Quality"
        If itemError < 0 Then
            .Cells(3, column).Value = "error &H" & Hex(itemError)
        ElseIf Not IsObject(item) Then
            .Cells(3, column).Value = "no data"
        ElseIf item.Count = 0 Then
            .Cells(3, column).Value = "no data"
        Else
            Dim result As OPCHDAAutomation.IOPCHDA_DataDisp
            Set result = item
            Dim values As Variant, stamps As Variant, qualities As Variant
            result.UnpackData values, stamps, qualities
            Dim k As Long
            For k = 1 To result.Count
                .Cells(2 + k, column).Value = stamps(k)
                .Cells(2 + k, column + 1).Value = values(k)
                .Cells(2 + k, column + 2).Value = qualities(k)
            Next k
            .Range(.Cells(3, column), .Cells(2 + result.Count, column)).NumberFormat = "yyyy-mm-dd hh:mm:ss"
        End If
    End With
    WriteItem = column + 4
End Function
