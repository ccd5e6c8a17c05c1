# Sourced by the load scripts: writes a working directory for rest-gateway.
#   write_gateway_workdir DIR HTTP_PORT FRONT_PORT
# The gateway logs at WARN to DIR/gateway.log: a run measures the gateway,
# not the terminal.
write_gateway_workdir() {
  local dir=$1 http_port=$2 front_port=$3
  cat >"$dir/config.xml" <<XML
<configure>
  <APP><item key="listenAddr" value="tcp://127.0.0.1:$http_port"/></APP>
  <TradeAPI>
    <item key="host" value="tcp://127.0.0.1:$front_port"/>
    <item key="userID" value="demo"/>
    <item key="passwd" value="demo"/>
    <item key="accountID" value="DEMO001"/>
  </TradeAPI>
</configure>
XML
  cat >"$dir/log4cxx.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<log4j:configuration xmlns:log4j="http://jakarta.apache.org/log4j/">
  <appender name="file" class="org.apache.log4j.FileAppender">
    <param name="File" value="$dir/gateway.log"/>
    <layout class="org.apache.log4j.PatternLayout"><param name="ConversionPattern" value="%d %p %m%n"/></layout>
  </appender>
  <root><priority value="warn"/><appender-ref ref="file"/></root>
</log4j:configuration>
XML
}
