# Turns the page-side bridge script into a C++ string constant.
file(READ ${INPUT} script)
file(WRITE ${OUTPUT} "// Generated from page_bridge.js.\nnamespace pellan::shell::detail {\nextern const char page_bridge_script[];\nconst char page_bridge_script[] = R\"pellan_js(${script})pellan_js\";\n}\n")
