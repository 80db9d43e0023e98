# Lets this machine run programs of another Debian architecture through
# qemu-user (sourced, not run): the kernel hands every such executable to the
# static qemu of qemu-user-static, also inside a chroot and for child
# processes. Needs root.
#
#   qemu_binfmt_enable ARCH   ARCH is a Debian architecture (arm64, armhf);
#                             does nothing for this machine's own

# The qemu name of a Debian architecture's processor.
qemu_cpu() {
  case $1 in
    arm64) echo aarch64 ;;
    armhf|armel) echo arm ;;
    *) echo "$1" ;;
  esac
}

qemu_binfmt_enable() {
  local arch=$1 cpu conf
  [ "$arch" != "$(dpkg --print-architecture)" ] || return 0
  cpu=$(qemu_cpu "$arch")
  conf=/usr/lib/binfmt.d/qemu-$cpu.conf
  [ -r "$conf" ] || { echo "qemu-user-static is not installed ($conf missing)" >&2; return 1; }
  if [ ! -e /proc/sys/fs/binfmt_misc/register ]; then
    mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  fi
  if [ ! -e "/proc/sys/fs/binfmt_misc/qemu-$cpu" ]; then
    # The F flag opens the interpreter now, so it works inside a chroot too.
    grep -v '^#' "$conf" > /proc/sys/fs/binfmt_misc/register
  fi
  [ "$(head -n1 "/proc/sys/fs/binfmt_misc/qemu-$cpu")" = enabled ] || echo 1 > "/proc/sys/fs/binfmt_misc/qemu-$cpu"
}
