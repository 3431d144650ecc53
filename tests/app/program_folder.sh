# Sourced by the runs of the whole program beside the stand-ins: lays out a
# program folder and its options.
#   lay_out_program WORK DATA LFOLDER GEN ENC
# WORK gets docs/ and input/ (dbase.enc made by ENC from 40 liveries that GEN
# makes in WORK/ai, and an airport list of EHAM); DATA (the data folder) gets
# parameters.xml with the key, no scans, and LFOLDER, WORK/ai as the program
# names it, as its liveries' folder.
lay_out_program() {
  mkdir -p "$1/docs" "$1/input" "$2" || return 1
  "$4" "$1/ai" 40 1 > /dev/null || return 1
  "$5" "$1/ai/dbase.xml" "$1/input/dbase.enc" || return 1
  printf '<?xml version="1.0"?>\n<airports>\n<airport code="EHAM" iata="AMS" lat="52.3086" lon="4.7639" alt="-11"/>\n</airports>\n' \
    > "$1/input/airports_p3d.xml"
  cat > "$2/parameters.xml" <<XML
<?xml version="1.0"?>
<parameters>
<parameter name="PROGRAM_VERSION" value="11.0.3"/>
<parameter name="SIM_INSTALL_PATH" value="C:\\Prepar3D v5"/>
<parameter name="lfolder0" value="$3"/>
<parameter name="LIG_AUTOMATIC" value="false"/>
<parameter name="AFG_AUTOMATIC" value="false"/>
<parameter name="SCAN_AIRPORTS" value="false"/>
<parameter name="RT_LICENSE" value="KEY"/>
</parameters>
XML
}
