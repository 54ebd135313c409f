#!/bin/sh
# The container's start: the records' folder in the volume, the secrets from the environment or
# made once into the volume (so a restarted or re-created container keeps them), then robothost
# in OneBot mode as the container's main process.
set -e
state=/var/lib/robothost
mkdir -p "$state/config"
[ -d "$state/secrets" ] || mkdir -m 700 "$state/secrets"

# keep_secret FILE WHAT GIVEN: unless the environment gave the secret, makes it once into the
# volume and says so in the log, where the operator reads it for NapCat and the console.
keep_secret() {
  file=$state/secrets/$1
  if [ -z "$3" ] && [ ! -e "$file" ]; then
    /usr/lib/robothost/make-secret "$file"
    echo "robothost：第一次启动，已随机生成$2：$(cat "$file")（保存在卷里的 secrets/$1，重启、重建容器都不变）" >&2
  fi
}
keep_secret access-token 访问令牌 "${ROBOTHOST_ACCESS_TOKEN:-}"
keep_secret console-password 控制台密码 "${ROBOTHOST_CONSOLE_PASSWORD:-}"
exec /usr/bin/robothost onebot --config /etc/robothost/container.json "$@"
