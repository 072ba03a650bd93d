import { useClassroom } from '../../app/signIn';
import { SchoolLogo } from './SchoolLogo';

/** The school the user is signing in to, on the screens after the sign-in form. */
export function SchoolHeader() {
  const name = useClassroom((state) => state.schoolName);
  const logo = useClassroom((state) => state.schoolLogo);
  if (name === null) return null;
  return (
    <div className="school-banner" data-testid="school-banner">
      <SchoolLogo url={logo} />
      <p className="school-banner__name">{name}</p>
    </div>
  );
}
