# Sources of the editor, compiled into each flavour of the plug-in class.
set(QN_EDITOR_SOURCES
  ${QN_ROOT}/plugin/editor/editing_actions.cpp
  ${QN_ROOT}/plugin/editor/editor_layout.cpp
  ${QN_ROOT}/plugin/editor/eq_graph.cpp
  ${QN_ROOT}/plugin/editor/help_texts.cpp
  ${QN_ROOT}/plugin/editor/view_state.cpp
)
set(QN_EDITOR_DEFINITIONS "")
# The layout places the other controls and the text entry once they are built.
if(EXISTS "${QN_ROOT}/plugin/editor/editor_controls.cpp")
  list(APPEND QN_EDITOR_SOURCES ${QN_ROOT}/plugin/editor/editor_controls.cpp)
  list(APPEND QN_EDITOR_DEFINITIONS QN_EDITOR_CONTROLS)
endif()
if(EXISTS "${QN_ROOT}/graphics/itext_entry_control.cpp")
  list(APPEND QN_EDITOR_DEFINITIONS QN_TEXT_ENTRY_CONTROL)
endif()
