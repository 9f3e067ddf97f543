#pragma once
// Saved view layouts ("ViewGroup" elements of the settings document) for frame tests and the
// start-up benchmark.

namespace tarq_test {

// One group of one empty pane.
inline constexpr const char* kEmptyLayout =
    "<ViewGroup ViewGroupCount=\"1\"><ViewGroupItem GroupName=\"A\">"
    "<KEMSplitter RowCount=\"1\" ColCount=\"1\"/></ViewGroupItem></ViewGroup>";

// One group: the cube and the solid-cylinder 3D views beside a hit list.
inline constexpr const char* kLayoutWithTwo3DViews =
    "<ViewGroup ViewGroupCount=\"1\"><ViewGroupItem GroupName=\"A\">"
    "<KEMSplitter RowCount=\"1\" ColCount=\"3\">"
    "<KEMView RowIndex=\"0\" ColIndex=\"0\" Width=\"420\" Height=\"800\" ClassName=\"CKEMLocationView_Cube\"/>"
    "<KEMView RowIndex=\"0\" ColIndex=\"1\" Width=\"420\" Height=\"800\" ClassName=\"CKEMLocationView_SolidCylinder\"/>"
    "<KEMView RowIndex=\"0\" ColIndex=\"2\" Width=\"420\" Height=\"800\" ClassName=\"CKEMParamView\"/>"
    "</KEMSplitter></ViewGroupItem></ViewGroup>";

} // namespace tarq_test
